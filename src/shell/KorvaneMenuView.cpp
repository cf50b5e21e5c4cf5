#include "KorvaneMenuView.h"

#include "KorvaneActiveProfilesView.h"
#include "KorvaneActivePublicationsView.h"
#include "KorvaneActiveTunnelsView.h"
#include "KorvaneDivider.h"
#include "KorvaneLook.h"
#include "KorvaneMenuFooter.h"
#include "KorvaneMenuHeader.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneStore.h"
#include "KorvaneServiceErrorBanner.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The part of the popover between its header and its footer: the lists, which scroll up and down
// where the popover is shorter than they are. It asks for the lists' whole height at the width
// they are laid out in, and gives way down to nothing.
class MenuListsArea final : public QScrollArea {
public:
    explicit MenuListsArea(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(u"menu.scroll"_s);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        // The lists' layouts ask the viewport again when what they need changes.
        viewport()->installEventFilter(this);
    }

    // The width the lists are laid out in.
    void setContentWidth(int width)
    {
        if (width == m_contentWidth)
            return;
        m_contentWidth = width;
        updateGeometry();
    }

    // The lists' whole height at their width.
    int contentHeight() const
    {
        const QWidget* content = widget();
        QLayout* layout = content ? content->layout() : nullptr;
        if (!layout)
            return 0;
        const int height =
            layout->hasHeightForWidth() ? layout->totalHeightForWidth(m_contentWidth) : layout->totalSizeHint().height();
        return qMax(height, layout->totalMinimumSize().height());
    }

    QSize sizeHint() const override { return {m_contentWidth, contentHeight()}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The layout around hears of the lists' new height, and only of a new one.
        if (watched == viewport() && event->type() == QEvent::LayoutRequest) {
            const int height = contentHeight();
            if (height != m_toldHeight) {
                m_toldHeight = height;
                updateGeometry();
            }
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int m_contentWidth = KorvaneMenuView::popoverWidth;
    // The lists' height when the layout around was last told of it.
    int m_toldHeight = -1;
};

} // namespace

namespace {

// A layout and the layouts nested in it forget the sizes they keep of their items.
void forgetSizes(QLayout* layout)
{
    for (int index = 0; index < layout->count(); ++index) {
        if (QLayout* nested = layout->itemAt(index)->layout())
            forgetSizes(nested);
    }
    layout->invalidate();
}

} // namespace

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

    constexpr int side = (popoverWidth - columnWidth) / 2;
    m_column = new QWidget(this);
    m_column->setObjectName(u"menu.column"_s);
    m_column->setFixedWidth(popoverWidth);
    auto* stack = new QVBoxLayout(m_column);
    stack->setContentsMargins(0, 18, 0, 8);
    stack->setSpacing(14);
    stack->setSizeConstraint(QLayout::SetMinimumSize);

    // The header and the footer keep their heights: only the lists between them give way.
    auto* top = new QVBoxLayout;
    top->setContentsMargins(side, 0, side, 0);
    top->setSpacing(14);
    m_header = new KorvaneMenuHeader(store, m_column);
    m_header->setSizePolicy(m_header->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    top->addWidget(m_header);
    m_divider = new KorvaneDivider(m_column);
    top->addWidget(m_divider);
    stack->addLayout(top);

    auto* lists = new MenuListsArea(m_column);
    m_scroll = lists;
    m_lists = new QWidget;
    m_lists->setObjectName(u"menu.lists"_s);
    m_listsLayout = new QVBoxLayout(m_lists);
    m_listsLayout->setContentsMargins(side, 0, side, 0);
    m_listsLayout->setSpacing(14);
    m_banner = new KorvaneServiceErrorBanner(store, m_lists);
    m_banner->setObjectName(u"menu.serviceErrorBanner"_s);
    m_banner->hide();
    m_listsLayout->addWidget(m_banner);
    m_profiles = new KorvaneActiveProfilesView([this] { showNewProfile(); }, m_lists);
    m_listsLayout->addWidget(m_profiles);
    // Without items (or a note that its list could not be read) a section is hidden, so it takes
    // no room and no spacing.
    m_tunnels = new KorvaneActiveTunnelsView(store, [this] { openSettingsSection(KorvaneSettingsSelection::tunnels()); },
                                             m_lists);
    m_tunnels->hide();
    m_listsLayout->addWidget(m_tunnels);
    m_publications = new KorvaneActivePublicationsView(
        store, [this] { openSettingsSection(KorvaneSettingsSelection::publications()); }, m_lists);
    m_publications->hide();
    m_listsLayout->addWidget(m_publications);
    m_listsLayout->addStretch(1);
    lists->setWidget(m_lists);
    // The popover's own background shows through (the scroll area fills its widget).
    m_lists->setAutoFillBackground(false);
    stack->addWidget(lists);

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(side, 0, side, 0);
    m_footer = new KorvaneMenuFooter(
        store, [this] { if (m_actions.openSettings) m_actions.openSettings(); }, [this] { openDiagnostics(); },
        [this] { copyPAC(); }, [this] { if (m_actions.requestQuit) m_actions.requestQuit(); }, m_column);
    m_footer->setSizePolicy(m_footer->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    bottom->addWidget(m_footer);
    stack->addLayout(bottom);
    m_column->installEventFilter(this);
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
        m_scroll->setVisible(!m_profiles->isHidden() || !m_tunnels->isHidden() || !m_publications->isHidden());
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
    const bool lists = !m_banner->isHidden() || !m_profiles->isHidden() || !m_tunnels->isHidden()
        || !m_publications->isHidden();
    m_divider->setVisible(lists);
    m_scroll->setVisible(lists);
    // Its height follows the content, up to the popover's while the lists scroll; its width stays.
    // (The layout's minimum-size rule lowers the column's minimum width to what its rows need, so
    // adjustSize() would narrow it to its size hint, and every section with it.)
    const bool scrolling = m_presentation && m_presentation->requiresScrolling();
    m_column->resize(m_column->maximumWidth(),
                     scrolling ? qMax(1, qRound(m_presentation->viewportHeight())) : heightAtItsWidth());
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
                forgetSizes(own);
            child->updateGeometry();
        }
        forgetSizes(layout);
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
    emit naturalHeightChanged(height);
}

void KorvaneMenuView::setAvailableWidth(int width)
{
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    applyPresentation();
}

bool KorvaneMenuView::isNarrow() const
{
    return shownWidth() < popoverWidth;
}

void KorvaneMenuView::applyPresentation()
{
    const int shown = shownWidth();
    const bool narrow = isNarrow();
    const bool scrolling = m_presentation && m_presentation->requiresScrolling();
    setFixedWidth(shown);
    m_column->setFixedWidth(shown);
    // A popover narrower than its own width lays its lists out in it, with fewer columns.
    m_profiles->setNarrow(narrow);
    m_tunnels->setNarrow(narrow);
    m_publications->setNarrow(narrow);
    // The scroll bar takes its width from the lists' right margin, so they keep their width.
    const int side = (popoverWidth - columnWidth) / 2;
    const int bar = scrolling ? qMin(side, m_scroll->verticalScrollBar()->sizeHint().width()) : 0;
    m_listsLayout->setContentsMargins(side, 0, side - bar, 0);
    auto* lists = static_cast<MenuListsArea*>(m_scroll);
    lists->setContentWidth(shown - bar);
    m_scroll->setVerticalScrollBarPolicy(scrolling ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (!scrolling)
        m_scroll->verticalScrollBar()->setValue(0);
    // Other margins and width: measure again from scratch.
    m_sizesStale = true;
    m_column->resize(shown, scrolling ? qMax(1, qRound(m_presentation->viewportHeight())) : naturalHeight());
    updateGeometry();
}

QSize KorvaneMenuView::sizeHint() const
{
    if (m_presentation && m_presentation->requiresScrolling())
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
