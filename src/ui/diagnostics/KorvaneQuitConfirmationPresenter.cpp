/*
 * Opens the quit confirmation in a panel and tracks the open one in m_panel. present() replaces an
 * open panel, and the callbacks given to the view compare their own panel with m_panel, so a
 * replaced panel's buttons have no effect.
 */
#include "KorvaneQuitConfirmationPresenter.h"

#include "KorvanePanel.h"
#include "KorvaneQuitConfirmationModalView.h"

using namespace Qt::StringLiterals;

KorvaneQuitConfirmationPresenter::KorvaneQuitConfirmationPresenter(QObject* parent) : QObject(parent) { }

KorvaneQuitConfirmationPresenter::~KorvaneQuitConfirmationPresenter()
{
    if (m_panel) {
        // Disconnected first, so that a closing signal sent during the deletion cannot reach the
        // handler, which writes to m_panel.
        disconnect(m_panel, nullptr, this, nullptr);
        delete m_panel.data();
    }
}

QString KorvaneQuitConfirmationPresenter::panelTitle() { return u"Quit Korvane"_s; }

KorvaneQuitConfirmationModalView* KorvaneQuitConfirmationPresenter::content() const
{
    return m_panel ? qobject_cast<KorvaneQuitConfirmationModalView*>(m_panel->content()) : nullptr;
}

void KorvaneQuitConfirmationPresenter::present(KorvaneStore& store, std::function<void()> confirm)
{
    dismiss();
    auto* panel = new KorvanePanel(panelTitle());
    panel->setObjectName(u"quitConfirmation.panel"_s);
    const QPointer<KorvanePanel> weakPanel(panel);
    const QPointer<KorvaneQuitConfirmationPresenter> self(this);
    // The buttons act only while their panel is the open one.
    auto* view = new KorvaneQuitConfirmationModalView(
        store,
        [self, weakPanel] {
            if (self && self->m_panel == weakPanel)
                self->dismiss();
        },
        [self, weakPanel, confirm = std::move(confirm)] {
            if (self && self->m_panel == weakPanel && confirm)
                confirm();
        });
    panel->setContent(view);
    // A panel that has been replaced may still report its closing; the comparison keeps that from
    // clearing the newer one.
    connect(panel, &KorvanePanel::closing, this, [this, weakPanel] {
        if (m_panel == weakPanel)
            m_panel = nullptr;
    });
    m_panel = panel;
    panel->present();
}

void KorvaneQuitConfirmationPresenter::dismiss()
{
    const QPointer<KorvanePanel> panel = m_panel;
    // Cleared before close(), so isShown() is already false when the closing signal arrives and
    // its handler finds nothing to do.
    m_panel = nullptr;
    if (panel)
        panel->close();
}

void KorvaneQuitConfirmationPresenter::showSavingChanges()
{
    KorvaneQuitConfirmationModalView* view = content();
    if (!view)
        return;
    view->setSavingChanges(true);
    // Asked for again (another Quit joins the quit it confirmed): forward, as it stands.
    m_panel->bringForward();
}

#include "moc_KorvaneQuitConfirmationPresenter.cpp"
