/*
 * Shows the store's publications as rows grouped under their profiles, with banners above them and
 * sheets for adding, editing, deleting and making reachable. Store signals ask for a refresh;
 * updateFromStore() reads the store anew and layoutGroups() reuses the existing row and header
 * widgets by name, so a refresh does not reset them. Rows report presses through callbacks that
 * carry only the publication's name, and the page looks the record up again before it opens a
 * sheet. Results of store operations come back asynchronously and share one feedback banner.
 * Opening a sheet or dialog first records the keyboard's place in the list, and closing it through
 * the page's handlers gives the keyboard back.
 */
#include "KorvanePublicationsPageView.h"

#include "KorvaneDocLink.h"
#include "KorvaneGuard.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvanePlainText.h"
#include "KorvaneProminentButton.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationRow.h"
#include "KorvaneRowKeyboard.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"
#include "KorvaneUnreadListBanner.h"
#include "KorvaneVerticalScrollArea.h"
#include "KorvaneWarningBanner.h"
#include "KorvaneText.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;
using Result = KorvanePublicationActionResult;

namespace {

// Layout key of the unknown-profile header. The other keys start with "group:" or "row:", so no
// profile or publication name can produce this one.
const QString publicationsUnknownKey = u"?unknown"_s;

QColor publicationsProfileColor(const KorvaneProfile& profile)
{
    const KorvaneRgb rgb = profile.profileAccentColor();
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// The heading of one profile's group: its icon in its colour, then its display name.
class PublicationsGroupHeader final : public QWidget {
public:
    explicit PublicationsGroupHeader(QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        m_symbol = new KorvaneSymbolView({}, KorvaneLook::pixelSize(TextStyle::headline), Role::secondary, QSize(18, 18),
                                         this);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        m_title = new KorvaneLabel({}, TextStyle::headline, Role::primary, std::nullopt, this);
        // A long name keeps one line, shortened with "…"; the tool tip has all of it.
        m_title->setElideMode(Qt::ElideRight);
        m_title->setObjectName(u"publications.groupTitle"_s);
        row->addWidget(m_title, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

    // Runs on every refresh, also for a header that already exists, so a changed icon, colour or
    // display name appears without a new widget. The accessible name is the full one, even when
    // the label is shortened.
    void setProfile(const KorvaneProfile& profile)
    {
        m_symbol->setSymbol(profile.profileIconName());
        m_symbol->setTint(publicationsProfileColor(profile));
        KorvanePlainText::setNameText(m_title, profile.displayName);
        m_title->setToolTip(KorvanePlainText::nameToolTip(profile.displayName));
        setAccessibleName(profile.displayName);
    }

private:
    KorvaneSymbolView* m_symbol = nullptr;
    KorvaneLabel* m_title = nullptr;
};

QString publicationsShownTitle(const KorvanePublication& publication)
{
    return KorvanePublicationRow::shownTitle(publication);
}

} // namespace

// Builds the widgets once, then connects the store, then fills them in. updateFromStore() needs
// all the members made here, so it has to come last.
KorvanePublicationsPageView::KorvanePublicationsPageView(KorvaneStore& store, QWidget* parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(u"publications.page"_s);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_scroll = new KorvaneVerticalScrollArea(this);
    // Viewport, content and page must all leave the background alone here; the colour comes from
    // paintEvent() of the page and would be covered by any of them filling itself.
    m_scroll->viewport()->setAutoFillBackground(false);
    frame->addWidget(m_scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    auto* column = new QWidget(content);
    // The column grows with the window up to 860 px. Beyond that the stretch after it takes the
    // rest, which keeps the column at the left edge.
    column->setMaximumWidth(860);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    stack->addWidget(buildHeader(column));

    m_reason = new KorvaneWarningBanner(std::nullopt, {}, std::nullopt, std::nullopt, column);
    m_reason->setObjectName(u"publications.reason"_s);
    stack->addWidget(m_reason);
    // Why the list could not be read, while it could not.
    m_unread = new KorvaneUnreadListBanner(column);
    m_unread->setObjectName(u"publications.unread"_s);
    stack->addWidget(m_unread);
    m_noTsnet = new KorvaneWarningBanner(
        std::nullopt,
        u"None of your profiles uses the tsnet backend, and only that backend can accept connections from a tailnet. "
        "Switch one on the Profiles page \u2014 it will have to sign in again, because the two backends do not share "
        "state."_s,
        std::nullopt, std::nullopt, column);
    m_noTsnet->setObjectName(u"publications.noTsnet"_s);
    stack->addWidget(m_noTsnet);
    // A layout of its own holds the feedback banner's place between the notes and the groups,
    // while showFeedback() replaces the banner itself.
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_bannerSlot);

    m_groups = new QWidget(column);
    m_groupsLayout = new QVBoxLayout(m_groups);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(0);
    stack->addWidget(m_groups);

    m_empty = new QWidget(column);
    m_empty->setObjectName(u"publications.empty"_s);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new KorvaneSymbolView(u"antenna.radiowaves.left.and.right"_s, 34, Role::secondary, QSize(48, 48),
                                           m_empty),
                     0, Qt::AlignHCenter);
    auto* emptyTitle = new KorvaneLabel(u"No Publications Yet"_s, TextStyle::title2, Role::primary, QFont::Bold, m_empty);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyTitle);
    auto* emptyText = new KorvaneLabel(u"Publish a local service (for example a dev server on 127.0.0.1:8080) so your "
                                       "teammates on one tailnet can open it."_s,
                                       TextStyle::callout, Role::secondary, std::nullopt, m_empty);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    stack->addWidget(m_empty, 1);
    // Keeps the groups at the top while the placeholder is hidden.
    stack->addStretch(1);
    // updateFromStore() finds the trailing stretch as the last item of this layout, so nothing may
    // be added to the stack after it.
    m_columnLayout = stack;

    m_scroll->setWidget(content);
    // The page paints the window background under everything (setWidget() turns filling on).
    content->setAutoFillBackground(false);

    // Each signal asks for the same full refresh, so it does not matter which one came. If
    // updateFromStore() starts to read another store value, that value's change signal has to be
    // connected here too.
    const auto update = [this] { scheduleUpdate(); };
    connect(&m_store, &KorvaneStore::publicationsChanged, this, update);
    connect(&m_store, &KorvaneStore::publicationsReadChanged, this, update);
    connect(&m_store, &KorvaneStore::profilesChanged, this, update);
    connect(&m_store, &KorvaneStore::serviceStateChanged, this, update);
    connect(&m_store, &KorvaneStore::isQuittingChanged, this, update);
    connect(&m_store, &KorvaneStore::isRestartingRouterChanged, this, update);
    connect(&m_store, &KorvaneStore::isStartingServiceChanged, this, update);

    // The first fill is done directly, so the page is right from the start and does not wait for a
    // store signal.
    updateFromStore();
}

QWidget* KorvanePublicationsPageView::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(new KorvaneLabel(u"Publications"_s, TextStyle::title2, Role::primary, QFont::DemiBold, header));
    auto* description = new KorvaneLabel(
        u"Make a service running on this machine reachable from one profile's tailnet \u2014 and from nothing else. "
        "Your tailnet's ACLs are the access control; Korvane adds no login in front of a published service."_s,
        TextStyle::callout, Role::secondary, std::nullopt, header);
    description->setWordWrap(true);
    texts->addWidget(description);
    texts->addWidget(new KorvaneDocLink(u"How publications work"_s, KorvaneSiteLinks::publicationsDocumentation(), header),
                     0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    // Made without a tool tip or enabled state of its own; updateFromStore() sets both on every
    // refresh.
    m_add = new KorvaneProminentButton({}, header);
    m_add->setObjectName(u"publications.add"_s);
    m_add->setLabel(u"Add Publication"_s, u"plus"_s);
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &KorvanePublicationsPageView::addPublication);
    row->addWidget(m_add, 0, Qt::AlignTop);
    return header;
}

// The first obstacle wins: a reason that rules out all publications, then no profiles at all, then
// profiles of which none is publishable. The inviting text is returned only when there is no
// reason and a publishable profile exists, the same test that enables the button.
QString KorvanePublicationsPageView::addButtonHelp(const KorvaneStore& store)
{
    if (const std::optional<QString> reason = store.publicationsUnavailableReason())
        return *reason;
    if (store.profiles().isEmpty())
        return u"Add a profile first: a publication is reachable from exactly one tailnet."_s;
    if (!store.publishableProfiles().isEmpty())
        return u"Publish a local service on a tailnet"_s;
    return u"Publications need a profile on the tsnet backend."_s;
}

// Starts from the first publishable profile. Without one the profile is an empty string, but
// addPublication() returns before it gets here in that case.
KorvanePublicationDraft KorvanePublicationsPageView::newDraft(const KorvaneStore& store)
{
    KorvanePublicationDraft draft;
    const QList<KorvaneProfile> publishable = store.publishableProfiles();
    draft.profile = publishable.isEmpty() ? QString() : publishable.first().name;
    draft.tls = false;
    draft.reach = KorvanePublicationReach::tailnet;
    draft.disabled = false;
    return draft;
}

void KorvanePublicationsPageView::scheduleUpdate() { m_update.schedule(); }

// Brings every part of the page in line with the store's current state. It keeps nothing from the
// previous refresh except the reusable widgets, so it can be run at any time and repeated without
// harm.
void KorvanePublicationsPageView::updateFromStore()
{
    const std::optional<QString> reason = m_store.publicationsUnavailableReason();
    const bool noPublishable = m_store.publishableProfiles().isEmpty();

    m_add->setEnabled(!reason && !noPublishable);
    m_add->setToolTip(addButtonHelp(m_store));

    m_reason->textLabel()->setPlainText(reason.value_or(QString()));
    m_reason->setVisible(reason.has_value());
    // Shown only when the backend is the one obstacle. With a general reason the other banner
    // speaks, and with no profiles at all a sentence about "your profiles" would make no sense;
    // the button's tool tip covers that case.
    m_noTsnet->setVisible(!reason && !m_store.profiles().isEmpty() && noPublishable);

    // "No Publications Yet" only when the service said so: a list it could not give says why
    // instead.
    m_unread->setUnread(m_store.serviceState(), m_store.publicationsUnreadMessage());
    const bool empty = m_store.publications().isEmpty();
    m_empty->setVisible(empty && m_store.publicationsRead());
    m_groups->setVisible(!empty);
    // With no publications the last stretch drops to 0, so the placeholder, added with stretch 1,
    // can take the free height and centre its text. With rows it goes back to 1 and pushes the
    // groups to the top.
    m_columnLayout->setStretch(m_columnLayout->count() - 1, empty ? 0 : 1);
    // The keyboard keeps its place in the list when its row goes or moves.
    const std::optional<KorvaneRowKeyboard> keyboard = KorvaneRowKeyboard::find(rowsInOrder());
    // The keyboard's place has to be read before this call, because layoutGroups() may hide the
    // row that has the focus. It is restored afterwards against the new order, with the add button
    // given as the fallback widget.
    layoutGroups();
    if (keyboard)
        keyboard->restore(rowsInOrder(), m_add, KorvaneKeyboardMove::inPlace);
}

// Walks the layout and not m_rows, because the layout holds the order on screen. Spacings have no
// widget and headers are another type, so the cast gives null for both and they are skipped.
QList<KorvaneRowKeyboard::Row> KorvanePublicationsPageView::rowsInOrder() const
{
    QList<KorvaneRowKeyboard::Row> rows;
    for (int index = 0; index < m_groupsLayout->count(); ++index) {
        if (auto* row = qobject_cast<KorvanePublicationRow*>(m_groupsLayout->itemAt(index)->widget()))
            rows.append({row->publication().name, row});
    }
    return rows;
}

void KorvanePublicationsPageView::returnKeyboardFromSheet()
{
    // Saved or cancelled, the keyboard goes back to the row the sheet was opened from: to the
    // control the user pressed, or without one to the control that had it.
    if (const std::optional<KorvaneRowKeyboard> opener = std::exchange(m_sheetOpener, std::nullopt))
        opener->restore(rowsInOrder(), m_add, KorvaneKeyboardMove::intoView);
}

// Returns the one row widget for this name, updated if it exists and created if not. The callbacks
// are set only at creation and stay valid on reuse, because they hold the name that is also the
// row's key and not a copy of a record that may change.
KorvanePublicationRow* KorvanePublicationsPageView::rowFor(const KorvanePublication& publication, bool editable)
{
    if (KorvanePublicationRow* existing = m_rows.value(publication.name)) {
        existing->setPublication(publication);
        existing->setEditable(editable);
        return existing;
    }
    const QString name = publication.name;
    KorvanePublicationRow::Actions actions;
    actions.onToggle = [this, name](bool enabled) { setPublicationEnabled(name, enabled); };
    // The row awaits this task, which may still be running when the page is destroyed. That is why
    // it gets a guarded pointer to the page and a separate pointer to the store.
    actions.onRestart = [this, name] { return restartAndReport(QPointer(this), &m_store, name); };
    // The pressed control is looked up at the moment of the press, because a widget pointer kept
    // in the callback could outlive its row.
    actions.onEdit = [this, name] { editPublication(name, rowControl(name, u"publication.edit"_s)); };
    actions.onDelete = [this, name] { askToDelete(name, rowControl(name, u"publication.delete"_s)); };
    actions.onMakeReachable = [this, name] { makeReachable(name, rowControl(name, u"publication.makeReachable"_s)); };
    auto* row = new KorvanePublicationRow(publication, editable, std::move(actions), m_groups);
    m_rows.insert(name, row);
    return row;
}

QWidget* KorvanePublicationsPageView::groupHeader(const KorvaneProfile& profile)
{
    // The cast holds because this method alone puts widgets into m_groupHeaders, each of them a
    // PublicationsGroupHeader. That class has no Q_OBJECT, so qobject_cast could not check it.
    auto* header = static_cast<PublicationsGroupHeader*>(m_groupHeaders.value(profile.name));
    if (!header) {
        header = new PublicationsGroupHeader(m_groups);
        header->setObjectName(u"publications.group:"_s + profile.name);
        m_groupHeaders.insert(profile.name, header);
    }
    header->setProfile(profile);
    return header;
}

// Works in three steps: list the headers and rows that should be shown, drop the widgets that are
// not in that list, then rebuild the layout if the sequence changed. Rows and headers are updated
// while the list is built, so their contents are fresh even when the layout stays as it is.
void KorvanePublicationsPageView::layoutGroups()
{
    const bool editable = !m_store.publicationsUnavailableReason();
    // What to show, in order: headers and rows, with the space above each.
    struct Item {
        QString key;
        QWidget* widget;
        int spaceAbove;
    };
    QList<Item> items;
    // Shared by the grouped rows and the orphans below, so one name gets one row on the whole
    // page. A second entry would put the same widget from m_rows into the layout twice.
    QSet<QString> usedRows;
    QSet<QString> usedHeaders;
    for (const KorvaneStore::PublicationGroup& group : m_store.publicationsByProfile()) {
        // A name listed twice by the service keeps its first place; a group left without rows
        // (a profile listed twice) is not shown.
        QList<KorvanePublication> shown;
        for (const KorvanePublication& publication : group.publications) {
            if (!usedRows.contains(publication.name)) {
                usedRows.insert(publication.name);
                shown.append(publication);
            }
        }
        if (shown.isEmpty())
            continue;
        // The first header has no space above it, later headers have 20 and rows have 10. Two
        // groups with one row each give 0, 10, 20, 10.
        items.append({u"group:"_s + group.profile.name, groupHeader(group.profile), items.isEmpty() ? 0 : 20});
        usedHeaders.insert(group.profile.name);
        for (const KorvanePublication& publication : std::as_const(shown))
            items.append({u"row:"_s + publication.name, rowFor(publication, editable), 10});
    }

    QSet<QString> known;
    for (const KorvaneProfile& profile : m_store.profiles())
        known.insert(profile.name);
    QList<KorvanePublication> orphans;
    for (const KorvanePublication& publication : m_store.publications()) {
        // An orphan names a profile that is not configured. The second test drops a name that
        // already has a row, either under a profile or earlier in this loop.
        if (!known.contains(publication.profile) && !usedRows.contains(publication.name)) {
            usedRows.insert(publication.name);
            orphans.append(publication);
        }
    }
    if (!orphans.isEmpty()) {
        // Built when the first orphan appears and then kept. Its texts do not depend on the data,
        // so later refreshes only show or hide it.
        if (!m_unknownHeader) {
            m_unknownHeader = new QWidget(m_groups);
            m_unknownHeader->setObjectName(u"publications.unknownGroup"_s);
            auto* column = new QVBoxLayout(m_unknownHeader);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(3);
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(new KorvaneSymbolView(u"questionmark.folder"_s, KorvaneLook::pixelSize(TextStyle::headline),
                                                  Role::secondary, QSize(18, 18), m_unknownHeader),
                            0, Qt::AlignVCenter);
            line->addWidget(new KorvaneLabel(u"Unknown profile"_s, TextStyle::headline, Role::secondary, std::nullopt,
                                             m_unknownHeader),
                            0, Qt::AlignVCenter);
            line->addStretch(1);
            column->addLayout(line);
            auto* text = new KorvaneLabel(u"These publications name a profile that is no longer configured, so nothing "
                                          "is being served. Edit each one to choose a profile, or delete it."_s,
                                          TextStyle::caption, Role::secondary, std::nullopt, m_unknownHeader);
            text->setWordWrap(true);
            column->addWidget(text);
        }
        items.append({publicationsUnknownKey, m_unknownHeader, items.isEmpty() ? 0 : 20});
        for (const KorvanePublication& publication : std::as_const(orphans))
            items.append({u"row:"_s + publication.name, rowFor(publication, editable), 10});
    }

    // Rows and headers that are no longer listed go away.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (usedRows.contains(it.key())) {
            ++it;
            continue;
        }
        // hide() takes the row off the page at once, while deleteLater() waits for the event loop,
        // so a row whose own signal is still being handled is not destroyed under it. erase()
        // returns the next position, which is why this branch does not advance the iterator
        // itself.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }
    for (auto it = m_groupHeaders.begin(); it != m_groupHeaders.end();) {
        if (usedHeaders.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_groupHeaders.erase(it);
    }
    if (m_unknownHeader)
        m_unknownHeader->setVisible(!orphans.isEmpty());

    QStringList keys;
    // The spacing is part of the key because it can change while the order of the names does not
    // say so. For example, "group:work@0" becomes "group:work@20" when another group moves in
    // front of it.
    for (const Item& item : items)
        keys.append(item.key + u'@' + QString::number(item.spaceAbove));
    // Equal keys mean the same widgets in the same order, since each name maps to one kept widget.
    // A removed row or header always changes the keys, so this early return cannot leave a widget
    // that is about to be deleted in the layout.
    if (keys == m_layoutKeys)
        return;
    // Every widget keeps its parent, so taking it out of the layout and putting it back keeps its
    // state (focus, marks, spinner).
    while (QLayoutItem* item = m_groupsLayout->takeAt(0))
        delete item;
    // The layout is empty at this point. Deleting its items freed only the layout's own records
    // and spacings, not the widgets, which are now added again in the new order.
    for (const Item& item : items) {
        if (item.spaceAbove > 0)
            m_groupsLayout->addSpacing(item.spaceAbove);
        m_groupsLayout->addWidget(item.widget);
        item.widget->show();
    }
    // Stored only after the rebuild, so the keys describe what the layout really holds.
    m_layoutKeys = keys;
}

void KorvanePublicationsPageView::addPublication()
{
    // Repeats the test that enables the button, because the store may have changed since the last
    // refresh. A sheet that is already open also blocks a second one.
    if (m_store.publicationsUnavailableReason() || m_store.publishableProfiles().isEmpty() || m_editor)
        return;
    m_editorDraft = newDraft(m_store);
    // Recorded before the sheet opens and takes the keyboard. closeEditor() uses it up through
    // returnKeyboardFromSheet().
    m_sheetOpener = KorvaneRowKeyboard::find(rowsInOrder());
    // The first callback ends a successful save: the sheet closes, then its message appears as a
    // banner. The second only closes the sheet.
    m_editor = new KorvanePublicationEditorSheet(
        m_store, *m_editorDraft,
        [this](const QString& message) {
            closeEditor();
            showFeedback(KorvanePublicationFeedback::success(message));
        },
        [this] { closeEditor(); }, this);
    // open() returns at once; what follows happens in the callbacks.
    m_editor->open();
}

QWidget* KorvanePublicationsPageView::rowControl(const QString& name, const QString& control) const
{
    // Every row uses the same object names for its controls, so the search starts at the row and
    // not at the page. The result is null when the row is gone or has no such control.
    const KorvanePublicationRow* row = m_rows.value(name);
    return row ? row->findChild<QWidget*>(control) : nullptr;
}

// Looks the publication up by name in the store's current list, so the sheet starts from the
// latest record. If the name is no longer there, nothing opens. The pressed button is passed on
// because a click does not give it the focus.
void KorvanePublicationsPageView::editPublication(const QString& name, QWidget* pressed)
{
    if (m_editor)
        return;
    for (const KorvanePublication& publication : m_store.publications()) {
        if (publication.name != name)
            continue;
        m_editorDraft = KorvanePublicationDraft(publication);
        m_sheetOpener = KorvaneRowKeyboard::find(rowsInOrder(), pressed);
        m_editor = new KorvanePublicationEditorSheet(
            m_store, *m_editorDraft,
            [this](const QString& message) {
                closeEditor();
                showFeedback(KorvanePublicationFeedback::success(message));
            },
            [this] { closeEditor(); }, this);
        m_editor->open();
        return;
    }
}

// Called from the sheet's own callbacks, so the sheet is hidden now and deleted later. m_editor is
// cleared first, which lets a new sheet open before the old one is destroyed. The keyboard goes
// back last, when the modal sheet no longer holds it.
void KorvanePublicationsPageView::closeEditor()
{
    m_editorDraft.reset();
    if (KorvanePublicationEditorSheet* editor = m_editor.data()) {
        m_editor = nullptr;
        editor->hide();
        editor->deleteLater();
    }
    returnKeyboardFromSheet();
}

void KorvanePublicationsPageView::askToDelete(const QString& name, QWidget* pressed)
{
    if (m_deleteDialog)
        return;
    // A copy is taken because the store's list may change while the question is on screen. If the
    // name has already gone, there is nothing to ask.
    std::optional<KorvanePublication> pending;
    for (const KorvanePublication& publication : m_store.publications()) {
        if (publication.name == name) {
            pending = publication;
            break;
        }
    }
    if (!pending)
        return;
    m_pendingDelete = pending;
    const QString title = u"Delete publication \""_s + KorvaneText::shownName(publicationsShownTitle(*pending)) + u"\"?"_s;
    QMessageBox* box = KorvanePlainText::question(this, u"publications.deleteDialog"_s, title,
                                                  u"Anyone on that tailnet using its address will lose the connection."_s);
    QPushButton* confirm = box->addButton(u"Delete Publication"_s, QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Cancel answers both Enter and Escape, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // buttonClicked comes before the dialog's finished(), which clears the pending publication.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked != confirm)
            return;
        // The delete keeps its own copy of the name; clearing the pending publication does not touch it.
        if (m_pendingDelete) {
            // Success and failure are both shown in the banner. The row itself is not touched
            // here; it goes in layoutGroups() once the store no longer lists the publication.
            korvaneWhenDone(this, m_store.deletePublication(m_pendingDelete->name),
                            [](KorvanePublicationsPageView* page, Result result) { page->showResult(result); });
        }
        m_pendingDelete.reset();
    });
    // However it closes, the keyboard goes back to the row it was opened from; a row that the
    // deletion takes away later hands it on to the row in its place.
    const std::optional<KorvaneRowKeyboard> opener = KorvaneRowKeyboard::find(rowsInOrder(), pressed);
    // Any other way the dialog goes deletes nothing.
    connect(box, &QMessageBox::finished, this, [this, opener] {
        m_pendingDelete.reset();
        if (opener)
            opener->restore(rowsInOrder(), m_add, KorvaneKeyboardMove::intoView);
    });
    m_deleteDialog = box;
    // Opened last, when both handlers are connected and the keyboard's place has been read; the
    // open dialog takes the focus away from the row.
    box->open();
}

void KorvanePublicationsPageView::makeReachable(const QString& name, QWidget* pressed)
{
    if (m_makeReachable)
        return;
    for (const KorvanePublication& publication : m_store.publications()) {
        if (publication.name != name)
            continue;
        const std::optional<KorvanePublicationPolicyHint>& hint = publication.reachability.hint;
        // Without snippets the sheet would have nothing to offer, so the press does nothing. The
        // hint is checked here again because the record may have changed since the row was drawn.
        if (!hint || !hint->hasSnippets())
            return;
        // The request holds copies of the name, title and hint, so it does not depend on the
        // store's list staying as it is while the sheet is open.
        m_reachabilityRequest = ReachabilityRequest{publication.name, publicationsShownTitle(publication), *hint};
        m_sheetOpener = KorvaneRowKeyboard::find(rowsInOrder(), pressed);
        m_makeReachable = new KorvaneMakeReachableSheet(m_reachabilityRequest->title, m_reachabilityRequest->hint,
                                                        [this] { closeMakeReachable(); }, this);
        // Covers a sheet that is closed as a window. closeMakeReachable() only hides it, which
        // does not trigger this attribute, and therefore asks for the deletion itself.
        m_makeReachable->setAttribute(Qt::WA_DeleteOnClose);
        m_makeReachable->open();
        return;
    }
}

// Follows the same order as closeEditor(): forget the request, release the sheet, then return the
// keyboard. A second call finds no sheet and no recorded place and does nothing.
void KorvanePublicationsPageView::closeMakeReachable()
{
    m_reachabilityRequest.reset();
    if (KorvaneMakeReachableSheet* sheet = m_makeReachable.data()) {
        m_makeReachable = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
    returnKeyboardFromSheet();
}

// Starts the change and returns without waiting for it. After a success, a banner from an earlier
// action stays as it is.
void KorvanePublicationsPageView::setPublicationEnabled(const QString& name, bool enabled)
{
    korvaneWhenDone(this, m_store.setPublicationEnabled(name, enabled),
                    [](KorvanePublicationsPageView* page, Result result) {
                        // A successful switch needs no banner: the row shows it.
                        if (!result.isSuccess())
                            page->showFeedback(KorvanePublicationFeedback::failure(result.message()));
                    });
}

// The arguments are taken by value because the coroutine outlives the call that started it; a
// reference to the caller's name could dangle after the first suspension.
QCoro::Task<> KorvanePublicationsPageView::restartAndReport(QPointer<KorvanePublicationsPageView> page,
                                                            KorvaneStore* store, QString name)
{
    const Result result = co_await store->restartPublication(name);
    // The page may have been destroyed during the wait, which makes the guarded pointer null. The
    // restart itself has still run; only its report is dropped.
    if (page)
        page->showResult(result);
}

void KorvanePublicationsPageView::showResult(const KorvanePublicationActionResult& result)
{
    showFeedback(result.isSuccess() ? KorvanePublicationFeedback::success(result.message())
                                    : KorvanePublicationFeedback::failure(result.message()));
}

// Keeps at most one current banner: a new message replaces the old one at once, whether or not
// that was dismissed. The old banner is hidden, so it takes no room in the slot until it is
// deleted.
void KorvanePublicationsPageView::showFeedback(const KorvanePublicationFeedback& feedback)
{
    m_feedback = feedback;
    if (m_banner) {
        m_banner->hide();
        m_banner->deleteLater();
    }
    // The callback carries the id of its own message, so dismissFeedback() can tell which banner
    // is asking.
    const QUuid id = feedback.id;
    m_banner = new KorvanePublicationFeedbackBanner(feedback, [this, id] { dismissFeedback(id); }, this);
    m_bannerSlot->addWidget(m_banner);
}

void KorvanePublicationsPageView::dismissFeedback(const QUuid& id)
{
    // A replaced banner lives until the event loop deletes it and may still ask to be dismissed.
    // If message A was replaced by B, A's id no longer matches and B stays. With no message left
    // there is nothing to do either.
    if (!m_feedback || m_feedback->id != id)
        return;
    m_feedback.reset();
    if (m_banner) {
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    }
}

void KorvanePublicationsPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is read from the palette at each paint, so a light/dark change needs no stored
    // state here.
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

#include "moc_KorvanePublicationsPageView.cpp"
