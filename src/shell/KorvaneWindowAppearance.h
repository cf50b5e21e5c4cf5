#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <optional>

class KorvaneColorSchemeSource;

// Gives the application's windows the light or dark appearance the desktop prefers, live: the
// application's palette is the one Qt or a platform theme gives it while the desktop has no
// preference or that palette already is of the preferred appearance (a theme's dark palette is
// kept), else the look's light or dark palette. A palette someone else sets on the application
// later counts as the theme's from then on. Gives the theme's palette back when it goes. Main
// thread; one per application.
class KorvaneWindowAppearance final : public QObject {
public:
    explicit KorvaneWindowAppearance(KorvaneColorSchemeSource& source, QObject* parent = nullptr);
    ~KorvaneWindowAppearance() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void setApplicationPalette(const QPalette& palette);

    QPointer<KorvaneColorSchemeSource> m_source;
    // The palette the application has from elsewhere.
    QPalette m_theme;
    // The palette given in its place, while it stands.
    std::optional<QPalette> m_given;
    bool m_setting = false;
};
