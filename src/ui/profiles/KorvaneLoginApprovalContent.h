#pragma once

#include "KorvaneLoginPrompt.h"

#include <QWidget>

#include <functional>

class KorvaneLabel;
class KorvaneProminentButton;
class QPushButton;
class QToolButton;

// The card that asks the user to approve a new device at Tailscale: a header naming the
// profile, the profile's name, host name and backend, the approval URL with a copy button, a
// warning to approve only in the right tailnet, and "Cancel" (Escape) and "Open Login Page"
// (Return). 440 pixels wide, as tall as its content. Shown by the login panel and by the
// new-connection wizard, which each supply the two actions.
//
// The card keeps no state: copying leaves no mark. It never opens the URL itself; its host does,
// through KorvaneUrlOpener. A URL that the opener would refuse (anything but https, or http to
// this computer) is still shown and can be copied, but "Open Login Page" stays disabled, so
// neither the button nor Return runs `onOpenBrowser` for it.
//
// Every text of the prompt is shown as plain text, exactly as given.
class KorvaneLoginApprovalContent : public QWidget {
    Q_OBJECT

public:
    KorvaneLoginApprovalContent(KorvaneLoginPrompt prompt, std::function<void()> onOpenBrowser,
                                std::function<void()> onCancel, QWidget* parent = nullptr);

    static constexpr int cardWidth = 440;

    const KorvaneLoginPrompt& prompt() const { return m_prompt; }

    // What the card shows for the prompt.
    static QString headerText(const KorvaneLoginPrompt& prompt);
    // "auto-generated" for an empty host name, else the host name as it is.
    static QString hostnameText(const KorvaneLoginPrompt& prompt);
    // "tsnet" for an empty backend, else the backend as it is.
    static QString backendText(const KorvaneLoginPrompt& prompt);
    // The URL as shown and copied: its whole encoded text.
    static QString urlText(const QUrl& url);
    // Whether "Open Login Page" may open this URL.
    static bool canOpen(const QUrl& url);

    // The copy button's action: replaces the clipboard's content with the URL as one plain text.
    void copyURL() const;

    QPushButton* cancelButton() const { return m_cancel; }
    KorvaneProminentButton* openButton() const { return m_open; }
    QToolButton* copyButton() const { return m_copy; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyCopyIcon();
    QWidget* buildDetails();
    QWidget* buildURLBlock();

    KorvaneLoginPrompt m_prompt;
    std::function<void()> m_onOpenBrowser;
    std::function<void()> m_onCancel;
    QPushButton* m_cancel = nullptr;
    KorvaneProminentButton* m_open = nullptr;
    QToolButton* m_copy = nullptr;
};
