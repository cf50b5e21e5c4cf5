#pragma once

#include "KorvaneShellViews.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class KorvaneStore;

// The application's one quit, from the user's Quit command or a termination to the end of the
// process. It has one stage, which every road in reads and moves forward:
//
//   idle → asking → saving → stopping → done
//
// - asking: the settings window asks about input the user has not saved or sent, then the
//   new-connection wizard about what was typed into it, then the quit panel asks for confirmation. Nothing is confirmed yet: a Quit asks again.
// - saving: "Quit Korvane" was pressed while writes to the service (or a save that waits for its
//   turn) were under way; the panel stays open saying so until they have ended, each on its own
//   answer or time-out. A write without an answer may have been applied: the quit goes on. Edits
//   the service refused (since the panel opened) are asked about ("Discard your changes?") before
//   anything stops. A Quit joins the quit as it stands; Cancel in the panel cancels it (back to
//   idle).
// - stopping: the store's quit runs, and nothing cancels it; a Quit does nothing more.
// - done: the store's quit has ended, and the process is told to end.
//
// A termination nobody can answer (a signal, the end of the desktop session) moves every stage to
// stopping at once. Main thread only.
class KorvaneQuit final : public QObject {
    Q_OBJECT

public:
    enum class Stage { idle, asking, saving, stopping, done };

    struct Parts {
        KorvaneStore* store = nullptr;
        std::shared_ptr<KorvaneQuitConfirmationPresenting> panel;
        // The settings window, once one was made; none before.
        std::function<KorvaneSettingsWindowPresenting*()> settingsWindow;
        // The new-connection wizard's presenter; none: no wizard to ask.
        std::shared_ptr<KorvaneNewProfilePresenting> newProfile;
        // Ends the process; called for each termination once the store's quit has ended.
        std::function<void()> exit;
    };

    explicit KorvaneQuit(Parts parts, QObject* parent = nullptr);

    // Where the quit stands now (a quit cancelled in its panel while saving is idle again).
    Stage stage() const;

    // The user's Quit (the tray menu's "Quit Korvane…", the popover's Quit, Ctrl+Q, and without
    // a tray closing the settings window).
    void request();
    // A termination: the store's quit runs (joined when it runs already), then exit.
    void terminate();

private:
    void presentPanel();
    // The panel's "Quit Korvane".
    void confirmed();
    // What a confirmed quit does once no write is under way.
    void goOn();
    bool writesUnderWay() const;
    void scheduleWritesCheck();
    void checkWrites();
    static QCoro::Task<> runStop(QPointer<KorvaneQuit> self);

    Parts m_parts;
    Stage m_stage = Stage::idle;
    // The configuration writes the service had refused when the open panel was presented.
    int m_refusalsAtPanel = 0;
    bool m_writesCheckQueued = false;
};
