#pragma once

#include "KorvaneRouterRestartPrompt.h"

#include "KorvaneBodyAndButtons.h"

#include <QPointer>

class KorvaneBusyNote;
class KorvaneProminentButton;
class KorvaneStore;
class QPushButton;

// The restart-router confirmation's content, 720 wide where there is room: the restart symbol, the prompt's title
// and message, the note that connections may pause, and "Next Restart" (Escape) and "Restart Now"
// (Return). "Next Restart" withdraws this prompt (by its id: a newer one stays) and reports that
// the changes wait for the next restart; "Restart Now" starts the store's router restart, which
// withdraws the prompt as it begins. While a restart runs both buttons are disabled, the restart
// button reads "Restarting" and the row shows the spinner with "Restarting router...". In a
// narrower or shorter window its texts wrap and scroll above the buttons.
class KorvaneRestartRouterModalView : public KorvaneBodyAndButtons {
    Q_OBJECT

public:
    KorvaneRestartRouterModalView(KorvaneStore& store, KorvaneRouterRestartPrompt prompt, QWidget* parent = nullptr);

    static constexpr int viewWidth = 720;

    const KorvaneRouterRestartPrompt& prompt() const { return m_prompt; }
    QPushButton* nextRestartButton() const { return m_later; }
    KorvaneProminentButton* restartButton() const { return m_restart; }
    KorvaneBusyNote* busyNote() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showBusy();

    // The store outlives the panels in the application; the view still checks.
    QPointer<KorvaneStore> m_store;
    KorvaneRouterRestartPrompt m_prompt;
    QPushButton* m_later = nullptr;
    KorvaneProminentButton* m_restart = nullptr;
    KorvaneBusyNote* m_busy = nullptr;
};
