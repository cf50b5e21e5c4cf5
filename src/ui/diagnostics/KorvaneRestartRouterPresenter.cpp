/*
 * Ties the life of one panel to one prompt id. present() builds the view and panel, connects the
 * panel's closing signal and records both members before showing it. From then on the closing
 * handler withdraws the prompt, whether the user or dismiss() closed the panel.
 */
#include "KorvaneRestartRouterPresenter.h"

#include "KorvanePanel.h"
#include "KorvaneRestartRouterModalView.h"
#include "KorvaneStore.h"

using namespace Qt::StringLiterals;

KorvaneRestartRouterPresenter::KorvaneRestartRouterPresenter(QObject* parent) : QObject(parent) { }

KorvaneRestartRouterPresenter::~KorvaneRestartRouterPresenter()
{
    if (m_panel) {
        // Disconnected before the delete, so nothing the panel emits while it goes reaches this
        // presenter or withdraws the prompt.
        disconnect(m_panel, nullptr, this, nullptr);
        delete m_panel.data();
    }
}

QString KorvaneRestartRouterPresenter::panelTitle() { return u"Restart router"_s; }

KorvaneRestartRouterModalView* KorvaneRestartRouterPresenter::content() const
{
    return m_panel ? qobject_cast<KorvaneRestartRouterModalView*>(m_panel->content()) : nullptr;
}

std::optional<QUuid> KorvaneRestartRouterPresenter::shownPromptID() const
{
    if (!m_panel)
        return std::nullopt;
    return m_promptID;
}

void KorvaneRestartRouterPresenter::present(KorvaneStore& store, const KorvaneRouterRestartPrompt& prompt)
{
    if (m_panel && m_promptID == prompt.id) {
        m_panel->bringForward();
        return;
    }
    dismiss();

    auto* panel = new KorvanePanel(panelTitle());
    const QPointer<KorvanePanel> weakPanel(panel);
    const QPointer<KorvaneStore> weakStore(&store);
    const QUuid id = prompt.id;
    auto* view = new KorvaneRestartRouterModalView(store, prompt);
    panel->setContent(view);
    connect(panel, &KorvanePanel::closing, this, [this, weakPanel, weakStore, id] {
        if (m_panel == weakPanel)
            m_panel = nullptr;
        // The captured id, since m_promptID may already belong to the next panel.
        if (weakStore)
            weakStore->dismissRouterRestartPrompt(id);
    });
    m_panel = panel;
    m_promptID = id;
    panel->present();
}

void KorvaneRestartRouterPresenter::dismiss()
{
    const QPointer<KorvanePanel> panel = m_panel;
    // Cleared before close(), so this panel no longer counts as open while its closing handler
    // runs.
    m_panel = nullptr;
    if (panel)
        panel->close();
}

#include "moc_KorvaneRestartRouterPresenter.cpp"
