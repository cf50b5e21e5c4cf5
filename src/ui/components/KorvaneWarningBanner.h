#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class KorvaneLabel;
class KorvaneLinkButton;
class KorvaneStore;
class QPushButton;

// The general orange notice, full width: the warning symbol, then an optional title, the text
// (wrapping, never cut) and, when both a link title and a link URL are given, a link that opens
// through the checked opener. Orange at 8 % behind, outlined in orange at 24 %, radius 8.
// Every text is plain text.
class KorvaneWarningBanner : public QWidget {
    Q_OBJECT

public:
    KorvaneWarningBanner(std::optional<QString> title, const QString& text,
                         std::optional<QString> linkTitle = std::nullopt, std::optional<QUrl> linkURL = std::nullopt,
                         QWidget* parent = nullptr);

    // None when there is no title, or no link.
    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneLabel* textLabel() const { return m_text; }
    KorvaneLinkButton* link() const { return m_link; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KorvaneLabel* m_title = nullptr;
    KorvaneLabel* m_text = nullptr;
    KorvaneLinkButton* m_link = nullptr;
};

// The red notice that the local service is not running, drawn from the store: the heading
// "Korvane service stopped", the service's error sentence (or a fixed sentence when it has
// none), and one button that runs the status action (restart or refresh). While the store
// refreshes or restarts, the button reads "Restarting…" and is disabled. Red at 10 % behind,
// outlined in red at 25 %, radius 10. Whether it is shown at all is its owner's choice.
class KorvaneServiceErrorBanner : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneServiceErrorBanner(KorvaneStore* store, QWidget* parent = nullptr);

    // The message the banner shows for the store's current state.
    static QString message(const KorvaneStore& store);

    KorvaneLabel* messageLabel() const { return m_message; }
    QPushButton* button() const { return m_button; }

    // What a click runs: starts the status action and returns at once.
    void fix();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleUpdate();
    void updateFromStore();

    QPointer<KorvaneStore> m_store;
    KorvaneLabel* m_message = nullptr;
    QPushButton* m_button = nullptr;
    bool m_updatePending = false;
};
