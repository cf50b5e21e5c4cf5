#pragma once

#include "KorvaneBodyAndButtons.h"

#include <QPointer>

#include <functional>

class KorvaneBusyNote;
class KorvaneProminentButton;
class KorvaneStore;
class QPushButton;

// The quit confirmation's content, 620 wide where there is room: the power symbol, "Quit Korvane?" with what quitting
// stops, the warning that connected clients drop, and "Cancel" (Escape) and "Quit Korvane"
// (Return). While the store is quitting both buttons are disabled, the quit button reads
// "Quitting" and the row shows the spinner with "Stopping Korvane...". While a confirmed quit
// waits for changes still on their way to the service (setSavingChanges()), the quit button is
// disabled, "Cancel" still cancels, and the row shows the spinner with "Saving changes before
// quitting...". In a narrower or shorter window its texts wrap and scroll above the buttons.
class KorvaneQuitConfirmationModalView : public KorvaneBodyAndButtons {
    Q_OBJECT

public:
    KorvaneQuitConfirmationModalView(KorvaneStore& store, std::function<void()> cancel, std::function<void()> confirm,
                                     QWidget* parent = nullptr);

    static constexpr int viewWidth = 620;

    QPushButton* cancelButton() const { return m_cancel; }
    KorvaneProminentButton* quitButton() const { return m_quit; }
    KorvaneBusyNote* busyNote() const { return m_busy; }

    // The quit was confirmed and waits for the changes being saved.
    void setSavingChanges(bool saving);
    bool isSavingChanges() const { return m_savingChanges; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showBusy();

    // The store outlives the panels in the application; the view still checks.
    QPointer<KorvaneStore> m_store;
    std::function<void()> m_cancelAction;
    std::function<void()> m_confirmAction;
    QPushButton* m_cancel = nullptr;
    KorvaneProminentButton* m_quit = nullptr;
    KorvaneBusyNote* m_busy = nullptr;
    bool m_savingChanges = false;
};
