#pragma once

#include "KorvaneDivider.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class KorvaneFooterButton;
class KorvaneLabel;
class KorvaneStore;

// The popover's last row: the store's message about the last operation (at most two lines,
// only when there is one), a divider, then "Open", "Diagnose", "Copy PAC", "Web GUI" and, at
// the trailing edge after a separator, "Quit". "Copy PAC" and "Web GUI" work only while the
// service is online. "Web GUI" opens the local service's web interface through the checked
// opener; when the desktop does not open it, the message line says so (webNotOpenedMessage(), or
// KorvaneDesktopOpener::tooManyWaitingMessage() when it was not handed to the desktop) until the
// store's message changes, "Web GUI" is pressed again or the footer is hidden. The other
// commands are handed in.
class KorvaneMenuFooter : public QWidget {
    Q_OBJECT

public:
    static QUrl webInterfaceURL() { return QUrl(QStringLiteral("http://127.0.0.1:43200")); }
    static QString webNotOpenedMessage();

    KorvaneMenuFooter(KorvaneStore* store, std::function<void()> openSettings, std::function<void()> openDiagnostics,
                      std::function<void()> copyPAC, std::function<void()> requestQuit, QWidget* parent = nullptr);

    // Re-reads the store now.
    void updateFromStore();

    KorvaneLabel* messageLabel() const { return m_message; }
    KorvaneFooterButton* openButton() const { return m_open; }
    KorvaneFooterButton* diagnoseButton() const { return m_diagnose; }
    KorvaneFooterButton* copyPACButton() const { return m_copyPAC; }
    KorvaneFooterButton* webButton() const { return m_web; }
    KorvaneFooterButton* quitButton() const { return m_quit; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void openWebInterface();
    void showWebNote(const QString& note);

    QPointer<KorvaneStore> m_store;
    // Shown in place of the store's message, which read `m_webNoteOver` when it was set.
    QString m_webNote;
    QString m_webNoteOver;
    KorvaneLabel* m_message = nullptr;
    KorvaneFooterButton* m_open = nullptr;
    KorvaneFooterButton* m_diagnose = nullptr;
    KorvaneFooterButton* m_copyPAC = nullptr;
    KorvaneFooterButton* m_web = nullptr;
    KorvaneFooterButton* m_quit = nullptr;
};

