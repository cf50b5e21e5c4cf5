/*
 * Hosts the titled route diagnostic in a padded column inside a scroll area that fills the page.
 * The store is passed straight on to the content view, so the page itself neither listens to it
 * nor updates anything.
 */
#include "KorvaneDiagnosticsPageView.h"

#include "KorvaneDiagnosticsContentView.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneVerticalScrollArea.h"

#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

KorvaneDiagnosticsPageView::KorvaneDiagnosticsPageView(KorvaneStore& store, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"diagnostics.page"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new KorvaneVerticalScrollArea(this);
    m_scroll->setObjectName(u"diagnostics.scroll"_s);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    m_content = new KorvaneDiagnosticsContentView(store, u"Diagnostics"_s, column);
    columnLayout->addWidget(m_content);
    // Takes up spare height, so the diagnostic stays at the top of a tall page.
    columnLayout->addStretch(1);
    // The column was created without a parent; setWidget() makes the scroll area its owner.
    m_scroll->setWidget(column);
    korvaneDiagnosticsClearScrollBackground(m_scroll);
    layout->addWidget(m_scroll);
}

void KorvaneDiagnosticsPageView::paintEvent(QPaintEvent*)
{
    korvaneDiagnosticsPaintWindowBackground(this);
}

#include "moc_KorvaneDiagnosticsPageView.cpp"
