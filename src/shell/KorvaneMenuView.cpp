#include "KorvaneMenuView.h"

#include "KorvaneActiveProfilesView.h"
#include "KorvaneActivePublicationsView.h"
#include "KorvaneActiveTunnelsView.h"
#include "KorvaneLook.h"
#include "KorvaneMenuFooter.h"
#include "KorvaneMenuHeader.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneStore.h"
#include "KorvaneServiceErrorBanner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

KorvaneMenuView::KorvaneMenuView(KorvaneStore* store, KorvaneMenuPresentation* presentation,
                                 KorvaneMenuActions actions, KorvanePresenters presenters, QWidget* parent)
    : QWidget(parent), m_store(store), m_presentation(presentation), m_actions(std::move(actions)),
      m_presenters(std::move(presenters))
{
    setObjectName(u"menu"_s);
    setFixedWidth(popoverWidth);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_column = new QWidget(this);
    m_column->setObjectName(u"menu.column"_s);
    m_column->setFixedWidth(popoverWidth);
    auto* stack = new QVBoxLayout(m_column);
    stack->setContentsMargins((popoverWidth - columnWidth) / 2, 18, (popoverWidth - columnWidth) / 2, 8);
    stack->setSpacing(14);
    stack->setSizeConstraint(QLayout::SetMinimumSize);

    m_header = new KorvaneMenuHeader(store, m_column);
    stack->addWidget(m_header);
    m_divider = new KorvaneDivider(m_column);
    stack->addWidget(m_divider);
    m_banner = new KorvaneServiceErrorBanner(store, m_column);
    m_banner->setObjectName(u"menu.serviceErrorBanner"_s);
    m_banner->hide();
    stack->addWidget(m_banner);
    m_profiles = new KorvaneActiveProfilesView([this] { showNewProfile(); }, m_column);
    stack->addWidget(m_profiles);
    // Without items (or a note that its list could not be read) a section is hidden, so it takes
    // no room and no spacing.
    m_tunnels = new KorvaneActiveTunnelsView(store, [this] { openSettingsSection(KorvaneSettingsSelection::tunnels()); },
                                             m_column);
    m_tunnels->hide();
    stack->addWidget(m_tunnels);
    m_publications = new KorvaneActivePublicationsView(
        store, [this] { openSettingsSection(KorvaneSettingsSelection::publications()); }, m_column);
    m_publications->hide();
    stack->addWidget(m_publications);
    m_footer = new KorvaneMenuFooter(
        store, [this] { if (m_actions.openSettings) m_actions.openSettings(); }, [this] { openDiagnostics(); },
        [this] { copyPAC(); }, [this] { if (m_actions.requestQuit) m_actions.requestQuit(); }, m_column);
    stack->addWidget(m_footer);
    m_column->installEventFilter(this);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"menu.scroll"_s);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFixedWidth(popoverWidth);
    m_scroll->hide();
    m_layout->addWidget(m_scroll);
    m_layout->addWidget(m_column);

    if (store)
        connect(store, &KorvaneStore::aboutToChange, this, &KorvaneMenuView::scheduleUpdate);
    if (presentation)
        connect(presentation, &KorvaneMenuPresentation::changed, this, &KorvaneMenuView::applyPresentation);
    updateFromStore();
    applyPresentation();
}

void KorvaneMenuView::scheduleUpdate()
{
    m_update.schedule();
}

void KorvaneMenuView::updateIfShown()
{
    if (!isVisible()) {
        m_storeChangedWhileHidden = true;
        return;
    }
    updateFromStore();
}

void KorvaneMenuView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The popover was measured just now; any height found from here on is news.
    m_checkedHeight = -1;
    if (m_storeChangedWhileHidden)
        updateFromStore();
}

void KorvaneMenuView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another font or style changes the rows' heights, shown or not.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_sizesStale = true;
}

void KorvaneMenuView::updateFromStore()
{
    m_storeChangedWhileHidden = false;
    // Rows changed while hidden tell no layout of their new sizes.
    if (!isVisible())
        m_sizesStale = true;
    m_header->updateFromStore();
    m_footer->updateFromStore();
    m_tunnels->updateFromStore();
    m_tunnels->setVisible(m_tunnels->hasContent());
    m_publications->updateFromStore();
    m_publications->setVisible(m_publications->hasContent());
    if (!m_store) {
        m_banner->hide();
        m_profiles->setProfiles({});
        return;
    }
    // The banner's text is read with the rest, so it is current when the popover is measured.
    m_banner->updateFromStore();
    m_banner->setVisible(m_store->serviceState().isError());
    m_profiles->setProfiles(korvaneMockupOrder(m_store->profiles()));
    // Without profiles, the section offers the first one only when the service said it has none;
    // before it has said so (not asked yet, an answer that could not be read, another user's
    // program on the port) there is nothing to show.
    m_profiles->setVisible(!m_store->profiles().isEmpty() || m_store->profilesRead());
    // With nothing between the header and the footer, the footer's own divider is the one line.
    m_divider->setVisible(!m_banner->isHidden() || !m_profiles->isHidden() || !m_tunnels->isHidden()
                          || !m_publications->isHidden());
    // Its height follows the content; its width stays. (The layout's minimum-size rule lowers the
    // column's minimum width to what its rows need, so adjustSize() would narrow it to its size
    // hint, and every section with it.)
    m_column->resize(m_column->maximumWidth(), heightAtItsWidth());
}

int KorvaneMenuView::heightAtItsWidth() const
{
    QLayout* layout = m_column->layout();
    const int width = m_column->maximumWidth();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    return qMax(height, layout->totalMinimumSize().height());
}

int KorvaneMenuView::naturalHeight() const
{
    QLayout* layout = m_column->layout();
    // Layouts keep the sizes of their items from the last pass, and a hidden popover has had no
    // pass that tells them of rows added or changed since. Then, and only then, forget every
    // cached size, so the column is measured from its widgets as they are now. Doing it on every
    // call would ask for a new layout pass, whose size hint asks for this again, for ever.
    if (m_sizesStale) {
        m_sizesStale = false;
        const auto children = m_column->findChildren<QWidget*>();
        for (QWidget* child : children) {
            if (QLayout* own = child->layout())
                own->invalidate();
            child->updateGeometry();
        }
        layout->invalidate();
    }
    return heightAtItsWidth();
}

bool KorvaneMenuView::eventFilter(QObject* watched, QEvent* event)
{
    // Something in the column took another size and asks for a layout pass; this is the only
    // word of it when it happened after the store change the popover was measured for (the
    // banner's and the sections' own updates run a turn later). Checked once the pass is done.
    if (watched == m_column && event->type() == QEvent::LayoutRequest && isVisible())
        m_heightCheck.schedule();
    return QWidget::eventFilter(watched, event);
}

void KorvaneMenuView::checkNaturalHeight()
{
    if (!isVisible())
        return;
    const int height = naturalHeight();
    if (height == m_checkedHeight)
        return;
    m_checkedHeight = height;
    // In the scroll area the column keeps the size it is given: give it its new height.
    if (m_scroll->widget() == m_column && m_column->height() != height)
        m_column->resize(m_column->width(), height);
    emit naturalHeightChanged(height);
}

void KorvaneMenuView::setAvailableWidth(int width)
{
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    applyPresentation();
}

void KorvaneMenuView::applyPresentation()
{
    const int shown = shownWidth();
    const bool narrow = shown < popoverWidth;
    const bool scrolling = (m_presentation && m_presentation->requiresScrolling()) || narrow;
    setFixedWidth(shown);
    m_scroll->setFixedWidth(shown);
    m_scroll->setHorizontalScrollBarPolicy(narrow ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The scroll bar takes its width from the right margin, so the content stays 760 wide.
    const int side = (popoverWidth - columnWidth) / 2;
    const int bar = scrolling ? qMin(side, m_scroll->verticalScrollBar()->sizeHint().width()) : 0;
    m_column->setFixedWidth(popoverWidth - bar);
    m_column->layout()->setContentsMargins(side, 18, side - bar, 8);
    if (scrolling) {
        if (m_scroll->widget() != m_column) {
            m_layout->removeWidget(m_column);
            m_scroll->setWidget(m_column);
            // The popover's own background shows through (the scroll area fills its widget).
            m_column->setAutoFillBackground(false);
        }
        m_scroll->setFixedHeight(qMax(1, m_presentation ? qRound(m_presentation->viewportHeight()) : naturalHeight()));
        m_scroll->show();
    } else {
        if (m_scroll->widget() == m_column) {
            m_scroll->takeWidget();
            m_column->setParent(this);
            m_layout->addWidget(m_column);
            m_column->show();
        }
        m_scroll->hide();
    }
    // Other margins and width: measure again from scratch.
    m_sizesStale = true;
    m_column->resize(popoverWidth - bar, naturalHeight());
    updateGeometry();
}

QSize KorvaneMenuView::sizeHint() const
{
    if (m_presentation && (m_presentation->requiresScrolling() || shownWidth() < popoverWidth))
        return {shownWidth(), qMax(1, qRound(m_presentation->viewportHeight()))};
    return {shownWidth(), naturalHeight()};
}

void KorvaneMenuView::copyPAC()
{
    if (!m_store)
        return;
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(m_store->pacURL().toString(QUrl::FullyEncoded));
}

void KorvaneMenuView::openDiagnostics()
{
    if (m_actions.dismissMenu)
        m_actions.dismissMenu();
    if (m_store && m_presenters.diagnostics)
        m_presenters.diagnostics->present(*m_store);
}

void KorvaneMenuView::openSettingsSection(const KorvaneSettingsSelection& section)
{
    if (m_actions.openSettingsSection)
        m_actions.openSettingsSection(section);
}

void KorvaneMenuView::showNewProfile()
{
    if (m_actions.dismissMenu)
        m_actions.dismissMenu();
    if (m_store && m_presenters.newProfile)
        m_presenters.newProfile->present(*m_store);
}

void KorvaneMenuView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

#include "moc_KorvaneMenuView.cpp"
