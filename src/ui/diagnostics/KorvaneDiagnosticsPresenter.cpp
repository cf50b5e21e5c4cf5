/*
 * Builds the panel on first use and reuses it while it exists. m_panel is a QPointer and turns
 * null when the panel is destroyed, so the next present() builds a new one.
 */
#include "KorvaneDiagnosticsPresenter.h"

#include "KorvaneDiagnosticsModalView.h"
#include "KorvanePanel.h"

using namespace Qt::StringLiterals;

KorvaneDiagnosticsPresenter::KorvaneDiagnosticsPresenter(QObject* parent) : QObject(parent) { }

KorvaneDiagnosticsPresenter::~KorvaneDiagnosticsPresenter()
{
    // The panel's views refer to the store; none may outlive the presenter that knows of it.
    delete m_panel.data();
}

void KorvaneDiagnosticsPresenter::present(KorvaneStore& store)
{
    if (m_panel) {
        korvaneCenterOnPointerScreen(m_panel);
        m_panel->bringForward();
        if (auto* view = qobject_cast<KorvaneDiagnosticsModalView*>(m_panel->content()))
            view->focusTargetField();
        return;
    }
    auto* panel = new KorvanePanel(u"Diagnose route"_s);
    panel->setObjectName(u"diagnosticsPanel.window"_s);
    // The view's close action leads back to dismiss(). It captures this presenter, which the
    // destructor respects by deleting the panel first.
    panel->setContent(new KorvaneDiagnosticsModalView(store, [this] { dismiss(); }));
    panel->setFixedPanelSize(KorvaneDiagnosticsModalView::panelSize);
    m_panel = panel;
    panel->present();
}

void KorvaneDiagnosticsPresenter::dismiss()
{
    if (KorvanePanel* panel = m_panel.data()) {
        // Cleared before close(), so a dismiss() called during closing finds no panel and does
        // nothing.
        m_panel.clear();
        panel->close();
    }
}

#include "moc_KorvaneDiagnosticsPresenter.cpp"
