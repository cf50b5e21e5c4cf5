#include "KorvaneLoginPromptPresenter.h"

#include "KorvaneLoginApprovalContent.h"
#include "KorvanePanel.h"
#include "KorvaneStore.h"
#include "KorvaneUrlOpener.h"

#include <memory>

using namespace Qt::StringLiterals;

KorvaneLoginPromptPresenter::KorvaneLoginPromptPresenter(QObject* parent) : QObject(parent) { }

KorvaneLoginPromptPresenter::~KorvaneLoginPromptPresenter()
{
    if (m_panel) {
        disconnect(m_panel, nullptr, this, nullptr);
        delete m_panel.data();
    }
}

QString KorvaneLoginPromptPresenter::panelTitle() { return u"Login to isolated tailnet"_s; }

KorvaneLoginApprovalContent* KorvaneLoginPromptPresenter::content() const
{
    return m_panel ? qobject_cast<KorvaneLoginApprovalContent*>(m_panel->content()) : nullptr;
}

std::optional<QUuid> KorvaneLoginPromptPresenter::shownPromptID() const
{
    if (!m_panel)
        return std::nullopt;
    return m_promptID;
}

void KorvaneLoginPromptPresenter::present(KorvaneStore& store, const KorvaneLoginPrompt& prompt)
{
    if (m_panel && m_promptID == prompt.id) {
        m_panel->bringForward();
        return;
    }
    dismiss();

    const QPointer<KorvaneStore> weakStore(&store);
    const QPointer<KorvaneLoginPromptPresenter> self(this);
    auto* panel = new KorvanePanel(panelTitle());
    const QPointer<KorvanePanel> weakPanel(panel);
    const QUuid id = prompt.id;
    const QUrl url = prompt.authURL;
    // Withdraws this panel's prompt and closes the panel when the application has not already
    // closed it in answer to the withdrawal.
    const auto leave = [weakStore, self, weakPanel, id] {
        if (weakStore)
            weakStore->dismissLoginPrompt(id);
        if (self && weakPanel && self->m_panel == weakPanel)
            self->dismiss();
    };
    // Whether the desktop is still being asked to open the link: another press meanwhile does
    // not ask again.
    auto opening = std::make_shared<bool>(false);
    auto* card = new KorvaneLoginApprovalContent(
        prompt,
        [url, leave, weakPanel, opening] {
            if (*opening || !weakPanel)
                return;
            *opening = true;
            // Without a browser that took the link, the panel stays: its link can still be
            // copied or opened again. The answer is dropped when the panel has gone meanwhile.
            KorvaneUrlOpener::open(url, weakPanel.data(), [leave, opening](KorvaneOpenResult result) {
                *opening = false;
                if (result == KorvaneOpenResult::opened)
                    leave();
            });
        },
        leave);
    panel->setContent(card);
    connect(panel, &KorvanePanel::closing, this, [this, weakPanel, weakStore, id] {
        if (m_panel == weakPanel)
            m_panel = nullptr;
        if (weakStore)
            weakStore->dismissLoginPrompt(id);
    });
    m_panel = panel;
    m_promptID = id;
    panel->present();
}

void KorvaneLoginPromptPresenter::dismiss()
{
    const QPointer<KorvanePanel> panel = m_panel;
    m_panel = nullptr;
    if (panel)
        panel->close();
}

#include "moc_KorvaneLoginPromptPresenter.cpp"
