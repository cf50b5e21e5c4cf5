#include "KorvaneNewProfilePresenter.h"

#include "KorvaneNewProfileModalView.h"
#include "KorvanePanel.h"
#include "KorvaneStore.h"

using namespace Qt::StringLiterals;

KorvaneNewProfileModalView* KorvaneNewProfilePresenter::view() const
{
    return m_panel ? qobject_cast<KorvaneNewProfileModalView*>(m_panel->content()) : nullptr;
}

KorvaneNewProfilePresenter::~KorvaneNewProfilePresenter()
{
    delete m_panel.data();
}

void KorvaneNewProfilePresenter::present(KorvaneStore& store)
{
    const bool busy = m_store && (m_store->isSavingSettings() || m_store->isRestartingRouter());
    if (!m_panel || !busy) {
        if (m_panel)
            m_panel->close();
        m_panel = makePanel(store);
        m_store = &store;
    }
    m_panel->present();
}

KorvanePanel* KorvaneNewProfilePresenter::makePanel(KorvaneStore& store)
{
    auto* panel = new KorvanePanel(u"Add Tailnet Connection"_s);
    panel->setObjectName(u"newProfile.panel"_s);
    const QPointer<KorvanePanel> own(panel);
    // Closes this wizard's panel only; a closed panel has already forgotten itself (the
    // presenter's pointer empties when the panel is deleted).
    auto close = [own] {
        if (own)
            own->close();
    };
    // The panel takes each stage's size (where the screen has room for it), centred again.
    auto resize = [own](QSize size) {
        if (!own)
            return;
        own->setFixedPanelSize(size);
        korvaneCenterOnPointerScreen(own);
    };
    auto* view = new KorvaneNewProfileModalView(store, std::move(close), std::move(resize),
                                                KorvaneProfileDraft::empty(store.nextProfileIndex()));
    panel->setContent(view);
    panel->setFixedPanelSize(view->stage().size());
    return panel;
}
