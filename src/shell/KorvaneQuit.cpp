#include "KorvaneQuit.h"

#include "KorvaneStore.h"

#include <QTimer>

KorvaneQuit::KorvaneQuit(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    // A confirmed quit that waits for changes being saved looks again as they end.
    connect(m_parts.store, &KorvaneStore::writesUnderWayChanged, this, &KorvaneQuit::scheduleWritesCheck);
    connect(m_parts.store, &KorvaneStore::isSavingSettingsChanged, this, &KorvaneQuit::scheduleWritesCheck);
}

KorvaneQuit::Stage KorvaneQuit::stage() const
{
    // Cancel in the panel ends a quit that waits for changes being saved.
    if (m_stage == Stage::saving && !m_parts.panel->isShown())
        return Stage::idle;
    return m_stage;
}

void KorvaneQuit::request()
{
    m_stage = stage();
    switch (m_stage) {
    case Stage::saving:
        // Joins the quit as it stands: the panel keeps saying that changes are being saved.
        m_parts.panel->showSavingChanges();
        return;
    case Stage::stopping:
    case Stage::done:
        // The quit under way ends the application: nothing is left to ask.
        return;
    case Stage::idle:
    case Stage::asking:
        break;
    }
    m_stage = Stage::asking;
    const QPointer<KorvaneQuit> self(this);
    const auto present = [self] {
        if (self && self->m_stage == Stage::asking)
            self->presentPanel();
    };
    // Input the user has not saved in the settings window, then in the new-connection wizard, is
    // asked about before the panel; a window never made holds none.
    const auto askWizard = [self, present] {
        if (!self || self->m_stage != Stage::asking)
            return;
        if (self->m_parts.newProfile)
            self->m_parts.newProfile->askBeforeQuitting(present);
        else
            present();
    };
    if (KorvaneSettingsWindowPresenting* window = m_parts.settingsWindow())
        window->askBeforeQuitting(askWizard);
    else
        askWizard();
}

void KorvaneQuit::presentPanel()
{
    // Edits a save is writing now were not asked about: they are, should the service refuse them.
    m_refusalsAtPanel = m_parts.store->configurationWritesRefused();
    const QPointer<KorvaneQuit> self(this);
    m_parts.panel->present(*m_parts.store, [self] {
        if (self)
            self->confirmed();
    });
}

void KorvaneQuit::confirmed()
{
    if (m_stage != Stage::asking)
        return;
    // Changes on their way to the service may yet be refused: the quit waits for their answers,
    // the panel open and saying so, before anything is given up.
    if (writesUnderWay()) {
        m_stage = Stage::saving;
        m_parts.panel->showSavingChanges();
        return;
    }
    m_parts.panel->closeShown();
    goOn();
}

void KorvaneQuit::goOn()
{
    // Edits the service refused since the panel opened are unsaved again: they are asked about,
    // over the page that shows the refusal, as input never sent is, and "Discard" quits. A write
    // that got no answer may have been applied (its save says so in the activity log): nothing is
    // asked about it.
    KorvaneSettingsWindowPresenting* window = m_parts.settingsWindow();
    if (window && m_parts.store->configurationWritesRefused() > m_refusalsAtPanel) {
        if (m_parts.panel->isShown())
            m_parts.panel->closeShown();
        m_stage = Stage::asking;
        const QPointer<KorvaneQuit> self(this);
        window->askBeforeQuitting([self] {
            if (self && self->m_stage == Stage::asking)
                self->terminate();
        });
        return;
    }
    // The panel, if open, goes on to say that Korvane is stopping.
    terminate();
}

bool KorvaneQuit::writesUnderWay() const
{
    // A save waiting for its turn sends its edits once the write before it has ended.
    return m_parts.store->hasWritesUnderWay() || m_parts.store->isSavingSettings();
}

void KorvaneQuit::scheduleWritesCheck()
{
    if (m_stage != Stage::saving || m_writesCheckQueued)
        return;
    // On a later turn: a write's caller takes its answer (a refusal leaves its edits unsaved
    // again) as the write ends.
    m_writesCheckQueued = true;
    QTimer::singleShot(0, this, &KorvaneQuit::checkWrites);
}

void KorvaneQuit::checkWrites()
{
    m_writesCheckQueued = false;
    m_stage = stage();
    if (m_stage != Stage::saving || writesUnderWay())
        return;
    goOn();
}

void KorvaneQuit::terminate()
{
    if (m_stage != Stage::done)
        m_stage = Stage::stopping;
    runStop(QPointer(this));
}

QCoro::Task<> KorvaneQuit::runStop(QPointer<KorvaneQuit> self)
{
    // Joins the store's one quit when it already runs, so the service is stopped once.
    co_await self->m_parts.store->quitAndShutdown();
    if (!self)
        co_return;
    self->m_stage = Stage::done;
    self->m_parts.exit();
}

#include "moc_KorvaneQuit.cpp"
