#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

class KorvaneDiagnosticsButton;
class KorvaneLabel;
class KorvaneStore;
class KorvaneUpdating;
class QAbstractButton;
class QTimer;

// The settings window's "About" page: the brand mark and name, the tagline, the version and the
// build, links to the web site and its documentation, and "Check for Updates", which asks the
// updater (disabled only while a configured updater cannot check right now). The updater tells
// nobody when it can check again: the page asks it every second, only while it is shown.
//
// objectNames: "about.page", "about.version", "about.build", "about.website", "about.docs",
// "about.checkForUpdates".
class KorvaneAboutView final : public QWidget {
    Q_OBJECT

public:
    // What the page shows of the build: its information dictionary and the site's base address.
    struct Facts {
        QVariantMap info;
        QString siteBase;
        // The facts of the running build.
        static Facts current();
    };

    KorvaneAboutView(KorvaneStore& store, KorvaneUpdating& updater, QWidget* parent = nullptr);
    KorvaneAboutView(KorvaneStore& store, KorvaneUpdating& updater, Facts facts, QWidget* parent = nullptr);

    KorvaneLabel* versionLabel() const { return m_version; }
    KorvaneLabel* buildLabel() const { return m_build; }
    QAbstractButton* websiteRow() const { return m_website; }
    QAbstractButton* docsRow() const { return m_docs; }
    KorvaneDiagnosticsButton* updateButton() const { return m_update; }

    // An address as the page shows it: without the "https://" or "http://" it starts with.
    static QString shownAddress(const QString& address);
    // The tagline under the name.
    static QString tagline();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void open(const QString& address);
    void updateButtonState();

    KorvaneUpdating& m_updater;
    Facts m_facts;
    KorvaneLabel* m_version = nullptr;
    KorvaneLabel* m_build = nullptr;
    QAbstractButton* m_website = nullptr;
    QAbstractButton* m_docs = nullptr;
    KorvaneDiagnosticsButton* m_update = nullptr;
    QTimer* m_poll = nullptr;
};
