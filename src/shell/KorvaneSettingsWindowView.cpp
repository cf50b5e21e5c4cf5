#include "KorvaneSettingsWindowView.h"

#include "KorvaneAppVersion.h"
#include "KorvaneBrandMark.h"
#include "KorvaneFocusKeeper.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvaneListKeys.h"
#include "KorvaneLook.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneSettingsLook.h"
#include "KorvaneSettingsQuestions.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStore.h"
#include "KorvaneUnsavedInput.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using Kind = KorvaneSettingsSelection::Kind;

namespace {

struct SidebarEntry {
    Kind kind;
    QString title;
    QString symbol;
};

const QList<SidebarEntry>& sidebarEntries()
{
    static const QList<SidebarEntry> entries = {
        {Kind::profiles, u"Profiles"_s, u"folder"_s},
        {Kind::tunnels, u"Tunnels"_s, u"arrow.triangle.turn.up.right.circle"_s},
        {Kind::publications, u"Publications"_s, u"antenna.radiowaves.left.and.right"_s},
        {Kind::diagnostics, u"Diagnostics"_s, u"stethoscope"_s},
        {Kind::logs, u"Logs"_s, u"doc.text"_s},
        {Kind::settings, u"Settings"_s, u"gearshape"_s},
        {Kind::feedback, u"Feedback"_s, u"bubble.left.and.bubble.right"_s},
        {Kind::about, u"About"_s, u"info.circle"_s},
    };
    return entries;
}

QString kindKey(Kind kind)
{
    switch (kind) {
    case Kind::profiles:
    case Kind::profile:
        return u"profiles"_s;
    case Kind::tunnels:
        return u"tunnels"_s;
    case Kind::publications:
        return u"publications"_s;
    case Kind::diagnostics:
        return u"diagnostics"_s;
    case Kind::logs:
        return u"logs"_s;
    case Kind::settings:
        return u"settings"_s;
    case Kind::feedback:
        return u"feedback"_s;
    case Kind::about:
        return u"about"_s;
    }
    return {};
}

constexpr int sidebarWidth = 210;
// The sidebar with symbols only, its margins, and the narrowest profile column beside it.
constexpr int compactSidebarMargin = 8;
constexpr int compactSidebarWidth = compactSidebarMargin + 10 + 22 + 10 + compactSidebarMargin;
constexpr int compactProfileColumnWidth = 150;
// Below this width the window shows the compact sidebar.
constexpr int compactBelowWidth = 780;
// The profile column's own width, and the page's beside it in a window of its own size.
constexpr int profileColumnWidth = 260;
constexpr int pageWidthBesideColumn = KorvaneSettingsWindow::contentSize.width() - sidebarWidth - profileColumnWidth - 2;

// The area that holds the page: it asks for the width it has in a window of its own size (more
// where the page needs more) and takes any width beyond. In a narrower window it gives way along
// with the profile column beside it, which goes no narrower than its own minimum.
class PageArea final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override
    {
        return {std::max(minimumSizeHint().width(), pageWidthBesideColumn), QWidget::sizeHint().height()};
    }
};

// The sidebar's own background: a little darker (light) or lighter (dark) than the window.
class SidebarBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool dark = KorvaneLook::isDark(palette());
        painter.fillRect(rect(), dark ? QColor::fromRgbF(0.12, 0.12, 0.12) : QColor::fromRgbF(0.96, 0.96, 0.96));
    }
};

QCoro::Task<> runFirstAppearance(QPointer<KorvaneSettingsWindowView> view, KorvaneStore* store,
                                 std::function<void()> finish)
{
    QPointer<KorvaneStore> guard = store;
    co_await store->refreshOnceStarted();
    if (!view || !guard)
        co_return;
    finish();
}

} // namespace

KorvaneSettingsWindowView::KorvaneSettingsWindowView(KorvaneSettingsPageContext context, KorvaneSettingsPages pages,
                                                     KorvaneSettingsSelection selection, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)), m_pages(std::move(pages)), m_selection(std::move(selection))
{
    setObjectName(u"settings.view"_s);
    // The pages move the window through the view that built them.
    m_context.select = [this](const KorvaneSettingsSelection& next) { setSelection(next); };
    setAutoFillBackground(true);
    KorvaneLook::applyWindowBackground(this);

    m_questions = new KorvaneSettingsQuestions(*this);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addWidget(buildSidebar());
    m_row->addWidget(KorvaneSettingsLook::verticalDivider(this));

    if (m_pages.profileColumn)
        m_profileColumn = m_pages.profileColumn(m_context, *this);
    else {
        m_profileColumn = new QWidget;
        m_profileColumn->setFixedWidth(profileColumnWidth);
    }
    m_profileColumn->setObjectName(u"settings.profileColumn"_s);
    m_columnMinimum = m_profileColumn->minimumWidth();
    m_row->addWidget(m_profileColumn);
    m_columnDivider = KorvaneSettingsLook::verticalDivider(this);
    m_row->addWidget(m_columnDivider);

    m_pageArea = new PageArea(this);
    m_pageArea->setObjectName(u"settings.pageArea"_s);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // No stretch: a stretching item would give way before the profile column does.
    m_pageArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_row->addWidget(m_pageArea);
    // A page's control that is disabled while it has the focus (a button, while what it started
    // runs) leaves the keyboard in the page, not on the sidebar.
    KorvaneFocusKeeper::attach(m_pageArea);

    connect(&m_context.store, &KorvaneStore::requestedSettingsSectionChanged, this, [this] {
        // Before the first refresh has finished, the first-appearance task takes the request.
        if (m_appeared || !m_firstShowStarted)
            applyRequestedSection();
    });
    m_lastDraftName = m_context.store.editors().profileDraft().originalName;
    connect(&m_context.store, &KorvaneStore::profileDraftChanged, this, [this] {
        const std::optional<QString> name = m_context.store.editors().profileDraft().originalName;
        if (name != m_lastDraftName) {
            m_lastDraftName = name;
            if (name)
                followDraftProfile(*name);
        }
        showPendingProfile();
    });
    connect(&m_context.store, &KorvaneStore::profileCreated, this, &KorvaneSettingsWindowView::showCreatedProfile);
    connect(&m_context.store, &KorvaneStore::isSavingSettingsChanged, this,
            &KorvaneSettingsWindowView::showPendingProfile);
    connect(&m_context.store, &KorvaneStore::profilesChanged, this, &KorvaneSettingsWindowView::updateSidebar);
    // An open question before quitting, or a move away from the editor's edits, is about input as
    // it stands: a save that sends it, saves it or fails, or the quit beginning on another road,
    // changes the answer.
    for (const auto signal : {&KorvaneStore::profileDraftChanged, &KorvaneStore::routerDraftChanged,
                              &KorvaneStore::editableConfigChanged, &KorvaneStore::draftsInWriteChanged,
                              &KorvaneStore::isSavingSettingsChanged, &KorvaneStore::isQuittingChanged})
        connect(&m_context.store, signal, m_questions, &KorvaneSettingsQuestions::scheduleCheck);

    rebuildPage();
    updateSidebar();
}

QWidget* KorvaneSettingsWindowView::buildSidebar()
{
    auto* sidebar = new SidebarBackground(this);
    sidebar->setObjectName(u"settings.sidebar"_s);
    sidebar->setFixedWidth(sidebarWidth);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new KorvaneAppLogo(34, sidebar), 0, Qt::AlignVCenter);
    m_sidebarNames = new QWidget(sidebar);
    auto* names = new QVBoxLayout(m_sidebarNames);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    names->addWidget(new KorvaneWordmark(15, QFont::DemiBold, sidebar));
    auto* version = new KorvaneLabel(u"v"_s + KorvaneAppVersion::current().version, KorvaneLook::TextStyle::caption2,
                                     KorvaneLook::Role::secondary, {}, sidebar);
    version->setObjectName(u"settings.version"_s);
    version->setElideMode(Qt::ElideRight);
    names->addWidget(version);
    header->addWidget(m_sidebarNames, 1);
    layout->addLayout(header);
    layout->addSpacing(8);

    for (const SidebarEntry& entry : sidebarEntries()) {
        auto* button = new KorvaneSidebarButton(entry.title, entry.symbol, sidebar);
        button->setObjectName(u"settings.sidebar:"_s + kindKey(entry.kind));
        const Kind kind = entry.kind;
        connect(button, &QAbstractButton::clicked, this, [this, kind, button] {
            // The keyboard on another entry goes with the entry chosen with the mouse, unmarked
            // as after any click; in the page it moves on to the page shown next (rebuildPage()).
            if (const QWidget* focus = QApplication::focusWidget();
                focus && focus != button && m_sidebar->isAncestorOf(focus))
                button->setFocus(Qt::MouseFocusReason);
            chooseSidebarEntry(kind);
        });
        // Up, Down, Home and End move between the entries (sidebarKey()).
        button->installEventFilter(this);
        m_buttons[entry.kind] = button;
        layout->addWidget(button);
    }
    layout->addStretch(1);
    m_sidebar = sidebar;

    // A window shorter than the sidebar scrolls the sidebar on its own, so that the page beside it
    // keeps the window's height (and its save bar in sight).
    m_sidebarScroll = new QScrollArea(this);
    m_sidebarScroll->setObjectName(u"settings.sidebarScroll"_s);
    m_sidebarScroll->setFrameShape(QFrame::NoFrame);
    m_sidebarScroll->setFocusPolicy(Qt::NoFocus);
    m_sidebarScroll->setWidgetResizable(true);
    m_sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarScroll->setWidget(sidebar);
    updateSidebarScroll();
    return m_sidebarScroll;
}

void KorvaneSettingsWindowView::updateSidebarScroll()
{
    // The scroll bar comes beside the sidebar, which keeps its width.
    const bool scrolls = m_sidebar->minimumSizeHint().height() > height();
    m_sidebarScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = scrolls ? m_sidebarScroll->verticalScrollBar()->sizeHint().width() : 0;
    const int width = m_sidebar->minimumWidth() + bar;
    if (m_sidebarScroll->minimumWidth() != width || m_sidebarScroll->maximumWidth() != width)
        m_sidebarScroll->setFixedWidth(width);
}

void KorvaneSettingsWindowView::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    m_sidebarNames->setVisible(!compact);
    const int margin = compact ? compactSidebarMargin : 18;
    m_sidebar->layout()->setContentsMargins(margin, 18, margin, 18);
    m_sidebar->setFixedWidth(compact ? compactSidebarWidth : sidebarWidth);
    for (const auto& [kind, button] : m_buttons)
        button->setCompact(compact);
    m_profileColumn->setMinimumWidth(compact ? std::min(compactProfileColumnWidth, m_columnMinimum) : m_columnMinimum);
    updateSidebarScroll();
}

int KorvaneSettingsWindowView::heightForWidth(int width) const
{
    return layout() ? layout()->totalMinimumHeightForWidth(width) : QWidget::heightForWidth(width);
}

void KorvaneSettingsWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateCompact();
    updateSidebarScroll();
}

// The width the view is shown in: its own, or that of the area that scrolls it where the window is
// narrower than what the view needs.
void KorvaneSettingsWindowView::updateCompact()
{
    QWidget* around = parentWidget();
    if (around != m_watchedParent) {
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = around;
        if (around)
            around->installEventFilter(this);
    }
    setCompact(std::min(width(), around ? around->width() : width()) < compactBelowWidth);
}

bool KorvaneSettingsWindowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        updateCompact();
    const QEvent::Type type = event->type();
    if (auto* entry = qobject_cast<KorvaneSidebarButton*>(watched);
        type == QEvent::KeyPress && entry && m_sidebar->isAncestorOf(entry)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier && sidebarKey(entry, key->key()))
            return true;
    }
    if (m_watchingFocus && (type == QEvent::FocusIn || type == QEvent::FocusOut) && watched->isWidgetType()
        && window()->isAncestorOf(static_cast<QWidget*>(watched))) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byTheWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if (!byTheWindow && (type == QEvent::FocusOut || m_focusTaken))
            m_focusMovedBeforeAppearance = true;
        m_focusTaken = m_focusTaken || type == QEvent::FocusIn;
    }
    return QWidget::eventFilter(watched, event);
}

QSize KorvaneSettingsWindowView::narrowestSize() const
{
    QSize size = minimumSizeHint();
    if (!m_compact) {
        // What the compact layout takes off: the sidebar's titles, and the profile column's
        // width beyond its narrowest.
        size.rwidth() -= sidebarWidth - compactSidebarWidth;
        if (m_profileColumn->isVisibleTo(this))
            size.rwidth() -= m_columnMinimum - std::min(compactProfileColumnWidth, m_columnMinimum);
    }
    // A page whose text wraps is at its tallest in its narrowest width: the height the view needs
    // where each of its parts is at its minimum width, whichever sidebar is shown now.
    if (hasHeightForWidth())
        size.setHeight(std::max(size.height(), heightForWidth(minimumSizeHint().width())));
    return size;
}

bool KorvaneSettingsWindowView::showsProfileColumn() const
{
    return m_selection.kind() == Kind::profiles || m_selection.kind() == Kind::profile;
}

void KorvaneSettingsWindowView::setSelection(const KorvaneSettingsSelection& selection)
{
    // A page chosen here wins over a created profile still waiting to be shown, and over a move
    // still waiting on the answer to "Discard your changes?".
    m_pendingProfile.reset();
    m_questions->dropWaitingMove();
    if (selection == m_selection)
        return;
    m_selection = selection;
    if (m_selection.kind() == Kind::profile)
        m_context.store.editors().editProfile(m_selection.profileName());
    rebuildPage();
    updateSidebar();
    emit selectionChanged();
}

void KorvaneSettingsWindowView::requestSelection(const KorvaneSettingsSelection& selection)
{
    if (selection != m_selection && editorHoldsUnsavedEdits()) {
        m_questions->askBeforeLeavingEdits(selection, std::nullopt);
        return;
    }
    setSelection(selection);
}

namespace {

// A window-modal sheet of the window (the pages' sheets and this window's own question, unless it
// is `except`) is open.
bool settingsSheetOpen(const QWidget* window, const QDialog* except = nullptr)
{
    for (const QDialog* sheet : window->findChildren<QDialog*>()) {
        if (sheet != except && sheet->isVisible())
            return true;
    }
    return false;
}

} // namespace

bool KorvaneSettingsWindowView::pageHoldsUserWork() const
{
    if (settingsSheetOpen(window()))
        return true;
    const auto* input = dynamic_cast<const KorvaneUnsavedInput*>(m_page.data());
    return input && input->holdsUnsavedInput();
}

bool KorvaneSettingsWindowView::editorHoldsUnsavedEdits() const
{
    if (m_selection.kind() != Kind::profile)
        return false;
    const auto* input = dynamic_cast<const KorvaneUnsavedInput*>(m_page.data());
    return input && input->holdsUnsavedInput();
}

std::optional<KorvaneSettingsSelection> KorvaneSettingsWindowView::unsavedInputPage() const
{
    return m_questions->unsavedInputPage();
}

void KorvaneSettingsWindowView::askBeforeQuitting(std::function<void()> quit)
{
    m_questions->askBeforeQuitting(std::move(quit));
}

void KorvaneSettingsWindowView::showPageHoldingInput(const KorvaneSettingsSelection& selection)
{
    if (selection == m_selection)
        return;
    // The page shown now holds nothing to lose (unsavedInputPage() asks it first); a page with
    // text of its own is kept, as on any move.
    m_pendingProfile.reset();
    m_selection = selection;
    rebuildPage();
    updateSidebar();
    emit selectionChanged();
}

void KorvaneSettingsWindowView::followDraftProfile(const QString& name)
{
    switch (m_selection.kind()) {
    case Kind::profile:
        // The editor shows the draft: the selection says which profile that is.
        if (m_selection.profileName() != name)
            retargetProfileSelection(name);
        break;
    case Kind::profiles:
        // Until its first refresh has ended, a window just opened stays on the placeholder: the
        // first appearance then shows the first profile, not the one the store happened to load.
        if (m_appeared && !pageHoldsUserWork())
            setSelection(KorvaneSettingsSelection::profile(name));
        break;
    default:
        // Another page stays as it is.
        break;
    }
}

void KorvaneSettingsWindowView::showCreatedProfile(const QString& name)
{
    const KorvaneSettingsSelection created = KorvaneSettingsSelection::profile(name);
    if (m_selection == created)
        return;
    if (pageHoldsUserWork()) {
        // The page stays; the column lists the new profile. Over unsaved edits in the shown
        // editor the user is asked; behind a sheet, or in a closed window, it is shown once the
        // edits there are saved.
        if (m_selection.kind() == Kind::profile) {
            if (editorHoldsUnsavedEdits() && !settingsSheetOpen(window()) && window()->isVisible())
                m_questions->askBeforeLeavingEdits(created, name);
            else
                m_pendingProfile = name;
        }
        return;
    }
    setSelection(created);
}

void KorvaneSettingsWindowView::showPendingProfile()
{
    if (!m_pendingProfile)
        return;
    if (m_selection.kind() != Kind::profile) {
        m_pendingProfile.reset();
        return;
    }
    if (m_context.store.isSavingSettings() || pageHoldsUserWork())
        return;
    const QString name = *std::exchange(m_pendingProfile, std::nullopt);
    const std::optional<KorvaneEditableConfig>& config = m_context.store.editableConfig();
    if (config && config->profiles.contains(name))
        setSelection(KorvaneSettingsSelection::profile(name));
}

void KorvaneSettingsWindowView::retargetProfileSelection(const QString& name)
{
    m_selection = KorvaneSettingsSelection::profile(name);
    updateSidebar();
    emit selectionChanged();
}

void KorvaneSettingsWindowView::rebuildPage()
{
    // The keyboard in the page that goes (the user clicked another entry of the sidebar, or a
    // profile of the column) moves on to the page that comes, not to whatever Qt finds next in
    // the window, such as a sidebar entry that is not the one shown.
    const QWidget* focus = QApplication::focusWidget();
    const bool focusInPage = m_page && focus && m_page->isAncestorOf(focus);
    if (m_page) {
        // What the user typed into a page's own fields outlives the visit to another page.
        const auto* input = dynamic_cast<const KorvaneUnsavedInput*>(m_page.data());
        if (m_pageKind && input && input->inputLivesInThePage() && input->holdsUnsavedInput()) {
            m_page->hide();
            m_pageArea->layout()->removeWidget(m_page);
            QPointer<QWidget>& kept = m_keptPages[*m_pageKind];
            if (kept && kept != m_page)
                delete kept.data();
            kept = m_page;
        } else {
            delete m_page.data();
        }
    }
    const Kind kind = m_selection.kind();
    QWidget* page = nullptr;
    if (const auto kept = m_keptPages.find(kind); kept != m_keptPages.end()) {
        page = kept->second;
        m_keptPages.erase(kept);
    }
    if (!page) {
        const auto maker = m_pages.pages.find(kind);
        if (maker != m_pages.pages.end() && maker->second)
            page = maker->second(m_context, m_selection);
    }
    if (!page)
        page = korvaneSettingsPlaceholderPage(m_selection);
    page->setParent(m_pageArea);
    m_pageArea->layout()->addWidget(page);
    page->show();
    m_page = page;
    m_pageKind = kind;
    const bool column = showsProfileColumn();
    m_profileColumn->setVisible(column);
    m_columnDivider->setVisible(column);
    if (focusInPage)
        focusPageStart();
}

void KorvaneSettingsWindowView::updateSidebar()
{
    for (const auto& [kind, button] : m_buttons) {
        const bool selected = kind == Kind::profiles ? showsProfileColumn() : m_selection.kind() == kind;
        button->setSelected(selected);
        // The sidebar is one stop of Tab: the entry shown. The arrows move between the entries.
        button->setFocusPolicy(selected ? Qt::TabFocus : Qt::NoFocus);
    }
}

bool KorvaneSettingsWindowView::sidebarKey(KorvaneSidebarButton* from, int key)
{
    QList<KorvaneSidebarButton*> entries;
    for (const SidebarEntry& entry : sidebarEntries())
        entries.append(m_buttons.at(entry.kind));
    const qsizetype at = entries.indexOf(from);
    if (at < 0 || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
        return false;
    const std::optional<qsizetype> found = korvaneListKeyTarget(key, at, entries.size());
    if (!found)
        return false;
    // The ends do not wrap round.
    const qsizetype to = *found;
    if (to == at)
        return true;
    KorvaneSidebarButton* next = entries.at(to);
    // Shown as a click shows it: unsaved profile edits are asked about first, and the keyboard
    // moves only with the page.
    chooseSidebarEntry(sidebarEntries().at(to).kind);
    if (next->isSelected() && next->isVisibleTo(window()))
        next->setFocus(Qt::TabFocusReason);
    return true;
}

void KorvaneSettingsWindowView::chooseSidebarEntry(Kind kind)
{
    if (kind == Kind::profiles)
        selectFirstProfile();
    else
        requestSelection(kind == Kind::tunnels        ? KorvaneSettingsSelection::tunnels()
                         : kind == Kind::publications ? KorvaneSettingsSelection::publications()
                         : kind == Kind::diagnostics  ? KorvaneSettingsSelection::diagnostics()
                         : kind == Kind::logs         ? KorvaneSettingsSelection::logs()
                         : kind == Kind::settings     ? KorvaneSettingsSelection::settings()
                         : kind == Kind::feedback     ? KorvaneSettingsSelection::feedback()
                                                      : KorvaneSettingsSelection::about());
}

void KorvaneSettingsWindowView::selectFirstProfile()
{
    const QList<KorvaneProfile> ordered = korvaneMockupOrder(m_context.store.profiles());
    requestSelection(ordered.isEmpty() ? KorvaneSettingsSelection::profiles()
                                       : KorvaneSettingsSelection::profile(ordered.first().name));
}

void KorvaneSettingsWindowView::selectFirstProfileIfNeeded()
{
    if (m_selection.kind() != Kind::profiles)
        return;
    const QList<KorvaneProfile> ordered = korvaneMockupOrder(m_context.store.profiles());
    if (!ordered.isEmpty())
        setSelection(KorvaneSettingsSelection::profile(ordered.first().name));
}

void KorvaneSettingsWindowView::applyRequestedSection()
{
    const std::optional<KorvaneSettingsSelection> requested = m_context.store.requestedSettingsSection();
    if (!requested)
        return;
    // A notification or the tray asked for the page: the user's move, so unsaved edits are
    // not left without asking.
    requestSelection(*requested);
    m_context.store.setRequestedSettingsSection(std::nullopt);
}

void KorvaneSettingsWindowView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        KorvaneLook::applyWindowBackground(this);
}

void KorvaneSettingsWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateCompact();
    if (m_firstShowStarted)
        return;
    m_firstShowStarted = true;
    // The first focus this window takes (the desktop's, as it activates the window) is where the
    // window starts; a move after it that the user made (Tab, a click, the focus taken away) stays,
    // and the page does not take the focus back when the first refresh ends. The focus the window
    // loses and gets back as it is deactivated and activated again, or as a popup (the popover it
    // was opened from) closes, is no such move.
    m_watchingFocus = true;
    qApp->installEventFilter(this);
    runFirstAppearance(this, &m_context.store, [this] { firstAppearanceFinished(); });
}

void KorvaneSettingsWindowView::firstAppearanceFinished()
{
    m_appeared = true;
    if (m_context.store.requestedSettingsSection())
        applyRequestedSection();
    else
        selectFirstProfileIfNeeded();
    // A window just opened starts on its page, not on the sidebar or nowhere; one the user has
    // already moved in keeps its focus.
    m_watchingFocus = false;
    qApp->removeEventFilter(this);
    const QWidget* focus = QApplication::focusWidget();
    if (m_page && !m_focusMovedBeforeAppearance && !(focus && m_page->isAncestorOf(focus)))
        focusPageStart();
}

void KorvaneSettingsWindowView::focusPageStart()
{
    if (!m_page)
        return;
    // The first control of the page; a list or a text area (which scroll) is where the user
    // starts only when the page has nothing else.
    QWidget* frame = nullptr;
    for (QWidget* at = m_page->nextInFocusChain(); at && at != m_page; at = at->nextInFocusChain()) {
        if (!m_page->isAncestorOf(at))
            continue;
        if (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(this) || !at->isEnabled())
            continue;
        if (qobject_cast<QAbstractScrollArea*>(at)) {
            if (!frame)
                frame = at;
            continue;
        }
        korvaneGiveKeyboard(at, Qt::ActiveWindowFocusReason, KorvaneKeyboardMove::intoView);
        return;
    }
    if (frame)
        korvaneGiveKeyboard(frame, Qt::ActiveWindowFocusReason, KorvaneKeyboardMove::intoView);
}

#include "moc_KorvaneSettingsWindowView.cpp"
