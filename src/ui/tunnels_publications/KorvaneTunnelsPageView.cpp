/*
 * Shows the store's tunnels as rows grouped by profile, and opens the editor sheet and the delete
 * question for them. Store signals go through scheduleUpdate(); updateFromStore() then notes the
 * keyboard's place, lets updateRows() match the widgets to the store, and puts the keyboard back.
 * Rows are kept by tunnel name and groups by profile name, so an update reuses the widgets it can
 * and removes the rest. Toggle, retry and delete requests go to the store by name, and the page
 * changes once the store reports new data. A page without a store shows just its header.
 */
#include "KorvaneTunnelsPageView.h"

#include "KorvaneDocLink.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneProminentButton.h"
#include "KorvaneRowKeyboard.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTunnelRow.h"
#include "KorvaneUnreadListBanner.h"
#include "KorvaneVerticalScrollArea.h"
#include "KorvaneText.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Caps the content, not the page: a column 1000 wide gives the content 860 and leaves 140 empty
// beside it.
constexpr int tunnelsPageMaximumWidth = 860;

// Converts the profile's accent into the colour type that the group header takes as a tint.
QColor tunnelsPageAccent(const KorvaneProfile& profile)
{
    const KorvaneRgb rgb = profile.profileAccentColor();
    return QColor(rgb.red, rgb.green, rgb.blue);
}

} // namespace

// One group of the list: the profile's icon and display name, then its rows.
class KorvaneTunnelsPageView::Group : public QWidget {
public:
    explicit Group(QWidget* parent) : QWidget(parent)
    {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        m_symbol = new KorvaneSymbolView({}, 13, KorvaneLook::Role::secondary, {18, 18}, this);
        header->addWidget(m_symbol);
        m_title = new KorvaneLabel({}, KorvaneLook::TextStyle::headline, KorvaneLook::Role::primary, std::nullopt, this);
        // A long name keeps one line, shortened with "…"; the tool tip has all of it.
        m_title->setElideMode(Qt::ElideRight);
        m_title->setObjectName(u"tunnels.groupTitle"_s);
        header->addWidget(m_title, 1);
        stack->addLayout(header);
        m_rows = new QVBoxLayout;
        m_rows->setSpacing(10);
        stack->addLayout(m_rows);
    }

    void setHeader(const QString& symbol, KorvaneLook::Tint symbolTint, const QString& title, KorvaneLook::Tint titleTint)
    {
        m_symbol->setSymbol(symbol);
        m_symbol->setTint(symbolTint);
        KorvanePlainText::setNameText(m_title, title);
        m_title->setToolTip(KorvanePlainText::nameToolTip(title));
        m_title->setTint(titleTint);
    }

    // Read back from the label, so it is the text as setNameText() left it.
    QString title() const { return m_title->plainText(); }

    // Shows exactly these rows, in this order.
    void setRows(const QList<KorvaneTunnelRow*>& rows)
    {
        // The same rows in the same order need no layout work. Their records may still have
        // changed, but rowFor() has already passed those on.
        if (rows == m_shown)
            return;
        // The layout is emptied and filled again, which gives the new order without working out
        // moves: from r1, r2 to r2, r3 both old rows come out, then r2 and r3 go in. A row left
        // out is not deleted here; updateRows() decides what becomes of it.
        for (KorvaneTunnelRow* row : std::as_const(m_shown))
            m_rows->removeWidget(row);
        for (KorvaneTunnelRow* row : rows) {
            // A row starts as a child of the groups box and can come from another group when its
            // tunnel changes profile. Owning it here matters, because a group that is deleted
            // takes its child widgets with it.
            if (row->parentWidget() != this) {
                row->setParent(this);
            }
            m_rows->addWidget(row);
            // setParent() hides a widget, and a new child of a visible parent starts hidden too,
            // so the row has to be shown explicitly.
            row->show();
        }
        m_shown = rows;
    }

    const QList<KorvaneTunnelRow*>& rows() const { return m_shown; }

private:
    KorvaneSymbolView* m_symbol = nullptr;
    KorvaneLabel* m_title = nullptr;
    QVBoxLayout* m_rows = nullptr;
    // The rows now in the layout, in order. The group holds them for display; the page's m_rows
    // decides which of them live on.
    QList<KorvaneTunnelRow*> m_shown;
};

KorvaneTunnelsPageView::KorvaneTunnelsPageView(KorvaneStore* store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(u"tunnels"_s);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    m_scroll = new KorvaneVerticalScrollArea(this);
    m_scroll->setObjectName(u"tunnels.scroll"_s);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport and the column stay unfilled so that the background drawn by paintEvent() shows
    // through.
    m_scroll->viewport()->setAutoFillBackground(false);
    page->addWidget(m_scroll);

    // Created without a parent; the scroll area takes ownership in setWidget() below.
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto* columnLayout = new QHBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(m_column);
    content->setMaximumWidth(tunnelsPageMaximumWidth);
    columnLayout->addWidget(content, 1);
    // Takes the width beyond the content's maximum, which keeps the content at the leading edge
    // instead of centred.
    columnLayout->addStretch(0);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    // The header.
    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* title = new KorvaneLabel(u"Tunnels"_s, KorvaneLook::TextStyle::title2, KorvaneLook::Role::primary,
                                   QFont::DemiBold, content);
    texts->addWidget(title);
    auto* description = new KorvaneLabel(
        u"Stable local endpoints for database, SSH, and desktop clients. Point the client at the loopback address "
        u"once — Korvane keeps the tunnel alive through the owning profile."_s,
        KorvaneLook::TextStyle::callout, KorvaneLook::Role::secondary, std::nullopt, content);
    description->setWordWrap(true);
    texts->addWidget(description);
    texts->addWidget(new KorvaneDocLink(u"How tunnels work"_s, KorvaneSiteLinks::link(u"/docs/tunnels"), content), 0,
                     Qt::AlignLeft);
    header->addLayout(texts, 1);
    header->addSpacing(12);
    m_add = new KorvaneProminentButton({}, content);
    m_add->setObjectName(u"tunnels.add"_s);
    m_add->setLabel(u"Add Tunnel"_s, u"plus"_s);
    connect(m_add, &QPushButton::clicked, this, &KorvaneTunnelsPageView::addTunnel);
    header->addWidget(m_add, 0, Qt::AlignTop);
    stack->addLayout(header);

    // Why the list could not be read, while it could not.
    m_unread = new KorvaneUnreadListBanner(content);
    m_unread->setObjectName(u"tunnels.unread"_s);
    stack->addWidget(m_unread);

    // The list.
    m_groupsBox = new QWidget(content);
    m_groupsBox->setObjectName(u"tunnels.groups"_s);
    m_groupsLayout = new QVBoxLayout(m_groupsBox);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(20);
    stack->addWidget(m_groupsBox);

    // The empty state.
    m_empty = new QWidget(content);
    m_empty->setObjectName(u"tunnels.empty"_s);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new KorvaneSymbolView(u"arrow.triangle.turn.up.right.circle"_s, 34, KorvaneLook::Role::secondary,
                                           {48, 48}, m_empty),
                     0, Qt::AlignHCenter);
    auto* emptyTitle = new KorvaneLabel(u"No Tunnels Yet"_s, KorvaneLook::TextStyle::title2, KorvaneLook::Role::primary,
                                        QFont::Bold, m_empty);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyTitle);
    auto* emptyText = new KorvaneLabel(
        u"Add a tunnel to expose a service (for example a database) on a fixed 127.0.0.1 port."_s,
        KorvaneLook::TextStyle::callout, KorvaneLook::Role::secondary, std::nullopt, m_empty);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    // While the empty state is visible it takes the spare height, and its own stretches centre its
    // contents. Otherwise the stretch after it takes that height and the list stays at the top.
    stack->addWidget(m_empty, 1);
    stack->addStretch(0);

    m_scroll->setWidget(m_column);
    // The scroll area turns the background on; the page paints its own.
    m_column->setAutoFillBackground(false);

    // The page shows the tunnels and profiles, and whether the tunnels could be read.
    if (m_store) {
        connect(m_store, &KorvaneStore::tunnelsChanged, this, &KorvaneTunnelsPageView::scheduleUpdate);
        connect(m_store, &KorvaneStore::profilesChanged, this, &KorvaneTunnelsPageView::scheduleUpdate);
        connect(m_store, &KorvaneStore::tunnelsReadChanged, this, &KorvaneTunnelsPageView::scheduleUpdate);
        connect(m_store, &KorvaneStore::serviceStateChanged, this, &KorvaneTunnelsPageView::scheduleUpdate);
    }
    // Fills the page at once from what the store already holds, without waiting for a first
    // signal.
    updateFromStore();
}

KorvaneTunnelsPageView::~KorvaneTunnelsPageView() = default;

// Preselects the first profile in the korvaneMockupOrder() order, not in the order of the given
// list. With no profiles the draft keeps its default profile.
KorvaneTunnelDraft KorvaneTunnelsPageView::newDraft(const QList<KorvaneProfile>& profiles)
{
    KorvaneTunnelDraft draft;
    const QList<KorvaneProfile> ordered = korvaneMockupOrder(profiles);
    if (!ordered.isEmpty())
        draft.profile = ordered.first().name;
    return draft;
}

// The question uses the same title as the row, the display name if there is one, while the
// deletion itself goes by the tunnel's name.
QString KorvaneTunnelsPageView::deleteQuestion(const KorvaneTunnel& tunnel)
{
    return u"Delete tunnel \""_s + KorvaneText::shownName(KorvaneTunnelRow::title(tunnel)) + u"\"?"_s;
}

// Asks for the hidden flag and not for visibility, so the answer is right even before the page is
// on screen.
bool KorvaneTunnelsPageView::isEmptyState() const { return !m_empty->isHidden(); }

// Lists the groups from top to bottom, each with its title and the names of its tunnels. The names
// are the records' own, not the titles the rows display.
QList<std::pair<QString, QStringList>> KorvaneTunnelsPageView::groupsShown() const
{
    QList<std::pair<QString, QStringList>> shown;
    for (int index = 0; index < m_groupsLayout->count(); ++index) {
        // The cast holds because updateRows() puts nothing but Group widgets into this layout.
        auto* group = static_cast<Group*>(m_groupsLayout->itemAt(index)->widget());
        if (!group || group->isHidden())
            continue;
        QStringList names;
        for (KorvaneTunnelRow* row : group->rows())
            names.append(row->tunnel().name);
        shown.append({group->title(), names});
    }
    return shown;
}

void KorvaneTunnelsPageView::scheduleUpdate() { m_update.schedule(); }

// Returns the one row for a tunnel name, made on first use and given the new record after that.
// Reuse keeps a running retry spin, and the connections below are made once for each row. A new
// row belongs to the groups box until Group::setRows() takes it over.
KorvaneTunnelRow* KorvaneTunnelsPageView::rowFor(const KorvaneTunnel& tunnel)
{
    KorvaneTunnelRow* row = m_rows.value(tunnel.name);
    if (row) {
        row->setTunnel(tunnel);
        return row;
    }
    row = new KorvaneTunnelRow(tunnel, m_groupsBox);
    // Copied for the handlers, since the record passed in need not outlive this call.
    const QString name = tunnel.name;
    // Each request names the tunnel; what the row's record says at the moment of the click.
    connect(row, &KorvaneTunnelRow::toggleRequested, this, [this, name](bool enabled) {
        if (m_store)
            m_store->setTunnelEnabled(name, enabled);
    });
    connect(row, &KorvaneTunnelRow::retryRequested, this, [this, name] {
        if (m_store)
            m_store->restartTunnel(name);
    });
    // The handler may hold the row pointer because the row is the sender: the connection ends when
    // the row is destroyed. The record is read at the click, so the draft starts from the latest
    // one. The pressed button goes along so that the keyboard can return to it.
    connect(row, &KorvaneTunnelRow::editRequested, this,
            [this, row] { openEditor(KorvaneTunnelDraft(row->tunnel()), row->editButton()); });
    connect(row, &KorvaneTunnelRow::deleteRequested, this,
            [this, row] { confirmDelete(row->tunnel(), row->deleteButton()); });
    m_rows.insert(tunnel.name, row);
    return row;
}

// Finds or makes the group for a profile name. The header is set on every call, so a changed icon,
// colour or display name reaches a group that already exists.
KorvaneTunnelsPageView::Group* KorvaneTunnelsPageView::profileGroup(const KorvaneProfile& profile)
{
    Group* group = m_groups.value(profile.name);
    if (!group) {
        group = new Group(m_groupsBox);
        group->setObjectName(u"tunnels.group:"_s + profile.name);
        m_groups.insert(profile.name, group);
    }
    group->setHeader(profile.profileIconName(), tunnelsPageAccent(profile), profile.displayName,
                     KorvaneLook::Role::primary);
    return group;
}

// One group for all tunnels whose profile is not known. Its header never changes, so it is set
// only on creation; updateRows() clears the pointer when the group goes, and the next call makes a
// new one.
KorvaneTunnelsPageView::Group* KorvaneTunnelsPageView::orphanGroup()
{
    if (!m_orphans) {
        m_orphans = new Group(m_groupsBox);
        m_orphans->setObjectName(u"tunnels.unknownProfile"_s);
        m_orphans->setHeader(u"questionmark.folder"_s, KorvaneLook::Role::secondary, u"Unknown profile"_s,
                             KorvaneLook::Role::secondary);
    }
    return m_orphans;
}

// The visible rows from top to bottom, each with its tunnel's name. The list is built afresh on
// each call, because a list from before an update may point to rows that have since been removed.
QList<KorvaneRowKeyboard::Row> KorvaneTunnelsPageView::rowsInOrder() const
{
    QList<KorvaneRowKeyboard::Row> rows;
    for (int index = 0; index < m_groupsLayout->count(); ++index) {
        auto* group = static_cast<Group*>(m_groupsLayout->itemAt(index)->widget());
        if (!group || group->isHidden())
            continue;
        for (KorvaneTunnelRow* row : group->rows())
            rows.append({row->tunnel().name, row});
    }
    return rows;
}

// The place has to be looked up before updateRows(), while the old rows still stand in their old
// order. Moving a row to another group or hiding it takes the focus away, so a search afterwards
// would come too late.
void KorvaneTunnelsPageView::updateFromStore()
{
    // The keyboard keeps its place in the list when its row goes or moves.
    const std::optional<KorvaneRowKeyboard> keyboard = KorvaneRowKeyboard::find(rowsInOrder());
    updateRows();
    if (keyboard)
        keyboard->restore(rowsInOrder(), m_add, KorvaneKeyboardMove::inPlace);
}

// Works in a fixed order: collect the wanted rows by group, drop the rows of tunnels that are
// gone, place the wanted groups, then remove the other groups. Removing groups earlier could
// delete a row that is about to move to another group.
void KorvaneTunnelsPageView::updateRows()
{
    const QList<KorvaneTunnel> tunnels = m_store ? m_store->tunnels() : QList<KorvaneTunnel>();
    const QList<KorvaneProfile> profiles = m_store ? m_store->profiles() : QList<KorvaneProfile>();
    // A tunnel needs a profile to own it, so without profiles none can be added.
    m_add->setEnabled(!profiles.isEmpty());

    // "No Tunnels Yet" only when the service said so: a list it could not give says why instead.
    const bool empty = tunnels.isEmpty();
    const bool read = m_store && m_store->tunnelsRead();
    if (m_store)
        m_unread->setUnread(m_store->serviceState(), m_store->tunnelsUnreadMessage());
    else
        m_unread->hide();
    // No tunnels and a successful read show the empty state. No tunnels and a failed read leave
    // the explanation to the banner. Tunnels that are still listed after a failed read stay
    // visible along with it.
    m_empty->setHidden(!empty || !read);
    m_groupsBox->setHidden(empty);

    // The groups in order, each with its rows in order.
    QList<std::pair<Group*, QList<KorvaneTunnelRow*>>> wanted;
    // Collects the names already placed. It keeps a name from getting a second row here and among
    // the orphans, and later tells which old rows to keep.
    QSet<QString> shownRows;
    if (m_store) {
        for (const KorvaneStore::TunnelGroup& entry : m_store->tunnelsByProfile()) {
            QList<KorvaneTunnelRow*> rows;
            for (const KorvaneTunnel& tunnel : entry.tunnels) {
                // A name listed twice is shown once.
                if (shownRows.contains(tunnel.name))
                    continue;
                shownRows.insert(tunnel.name);
                rows.append(rowFor(tunnel));
            }
            // A group is made only if it has rows left after duplicates are skipped: if "db" is
            // listed under two profiles, the first shows it, and the second gets no group if that
            // was its only tunnel.
            if (!rows.isEmpty())
                wanted.append({profileGroup(entry.profile), rows});
        }
    }
    // Tunnels that name a profile outside the store's list are gathered from the full tunnel list
    // and come last, in one group.
    QSet<QString> known;
    for (const KorvaneProfile& profile : profiles)
        known.insert(profile.name);
    QList<KorvaneTunnelRow*> orphans;
    for (const KorvaneTunnel& tunnel : tunnels) {
        if (known.contains(tunnel.profile) || shownRows.contains(tunnel.name))
            continue;
        shownRows.insert(tunnel.name);
        orphans.append(rowFor(tunnel));
    }
    if (!orphans.isEmpty())
        wanted.append({orphanGroup(), orphans});

    // Rows of tunnels that are gone.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (shownRows.contains(it.key())) {
            ++it;
            continue;
        }
        // Hidden at once, because deleteLater() removes it only when control returns to the event
        // loop. Until then the pointer is still valid for the group that lists it and for a signal
        // handler the row may be running.
        it.value()->hide();
        it.value()->deleteLater();
        // erase() returns the next entry, so the loop steps forward itself only when it keeps a
        // row.
        it = m_rows.erase(it);
    }

    // Lay the groups out in order; the ones not wanted go.
    QSet<Group*> kept;
    for (int index = 0; index < wanted.size(); ++index) {
        Group* group = wanted.at(index).first;
        // Takes rows out of other groups as needed. If "db" moves from profile a to profile b, the
        // group of b becomes its parent here, so deleting the empty group of a below does not
        // delete the row.
        group->setRows(wanted.at(index).second);
        kept.insert(group);
        // After each pass the groups up to this index are in their final places. With A, B, C in
        // the layout and C, A wanted, C moves to the front, A is then already at index 1 and
        // stays, and B is left for the removal below. A new group has the index -1 and is simply
        // inserted.
        if (m_groupsLayout->indexOf(group) != index) {
            m_groupsLayout->removeWidget(group);
            m_groupsLayout->insertWidget(index, group);
        }
        group->show();
    }
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (kept.contains(it.value())) {
            ++it;
            continue;
        }
        // Taken out of the layout right away, so that groupsShown() and rowsInOrder() do not meet
        // a group that is only waiting to be deleted.
        m_groupsLayout->removeWidget(it.value());
        it.value()->hide();
        it.value()->setRows({});
        it.value()->deleteLater();
        it = m_groups.erase(it);
    }
    if (m_orphans && !kept.contains(m_orphans)) {
        m_groupsLayout->removeWidget(m_orphans);
        m_orphans->hide();
        m_orphans->setRows({});
        m_orphans->deleteLater();
        // A null pointer is what tells orphanGroup() to make a new group next time.
        m_orphans = nullptr;
    }
}

// The button is already disabled without profiles, but that state dates from the last update, so
// the store is asked again here.
void KorvaneTunnelsPageView::addTunnel()
{
    if (!m_store || m_store->profiles().isEmpty())
        return;
    openEditor(newDraft(m_store->profiles()));
}

void KorvaneTunnelsPageView::editTunnel(const KorvaneTunnel& tunnel)
{
    // The draft knows nothing of a stored password yet: the sheet asks the keyring itself,
    // without waiting for it.
    openEditor(KorvaneTunnelDraft(tunnel));
}

// Opens the sheet for a new or an existing tunnel and returns without waiting for it; whatever has
// to follow its closing is in the finished handler. The pressed control is optional and serves
// only to find the keyboard's place.
void KorvaneTunnelsPageView::openEditor(const KorvaneTunnelDraft& draft, QWidget* pressed)
{
    // One sheet at a time: a new draft replaces the sheet of the old one.
    if (m_editor) {
        KorvaneTunnelEditorSheet* old = m_editor;
        m_editor = nullptr;
        old->reject();
    }
    auto* sheet = new KorvaneTunnelEditorSheet(m_store, draft, this);
    m_editor = sheet;
    // Saved or cancelled, the keyboard goes back to the row the sheet was opened from: to the
    // control the user pressed, or without one to the control that had it.
    const std::optional<KorvaneRowKeyboard> opener = KorvaneRowKeyboard::find(rowsInOrder(), pressed);
    connect(sheet, &QDialog::finished, this, [this, sheet, opener] {
        // Only the current sheet may clear m_editor; the handler of a replaced one leaves the
        // pointer to its successor alone.
        if (m_editor == sheet)
            m_editor = nullptr;
        sheet->deleteLater();
        // The rows are listed again at closing time, since the store may have changed them while
        // the sheet was open.
        if (opener)
            opener->restore(rowsInOrder(), m_add, KorvaneKeyboardMove::intoView);
    });
    sheet->open();
}

// Asks before a tunnel is deleted, one question at a time. The call returns while the question is
// still open, and the answer is dealt with in the finished handler.
void KorvaneTunnelsPageView::confirmDelete(const KorvaneTunnel& tunnel, QWidget* pressed)
{
    if (m_deleteConfirmation) {
        QMessageBox* old = m_deleteConfirmation;
        // Cleared before reject(), which runs the old question's finished handler at once. That
        // handler then finds it is no longer the current one, so it deletes its box and restores
        // the keyboard but leaves the pending deletion alone.
        m_deleteConfirmation = nullptr;
        old->reject();
    }
    // Kept as a copy, because the record passed in can belong to a row that an update deletes
    // while the question is open.
    m_pendingDelete = tunnel;
    // The shared question box: the application's appearance, and a width that shows its title.
    QMessageBox* box = KorvanePlainText::question(this, u"tunnels.deleteConfirmation"_s, deleteQuestion(tunnel),
                                                  u"Clients using its local endpoint will lose the connection."_s);
    QPushButton* remove = box->addButton(u"Delete Tunnel"_s, QMessageBox::DestructiveRole);
    remove->setObjectName(u"tunnels.deleteConfirmation.delete"_s);
    box->addButton(QMessageBox::Cancel);
    // Pressing Enter straight away therefore cancels and does not delete.
    box->setDefaultButton(QMessageBox::Cancel);
    m_deleteConfirmation = box;
    // However it closes, the keyboard goes back to the row it was opened from; a row that the
    // deletion takes away later hands it on to the row in its place.
    const std::optional<KorvaneRowKeyboard> opener = KorvaneRowKeyboard::find(rowsInOrder(), pressed);
    // Every way out ends here; only "Delete Tunnel" deletes, and the deletion goes on in the
    // background while the question is already gone.
    connect(box, &QDialog::finished, this, [this, box, remove, opener] {
        if (m_deleteConfirmation == box) {
            m_deleteConfirmation = nullptr;
            // Taken and cleared in one step, so an answer is used once and no tunnel stays pending
            // after a cancel.
            const std::optional<KorvaneTunnel> pending = std::exchange(m_pendingDelete, std::nullopt);
            // The answer is not shown: a failed deletion leaves the tunnel listed.
            if (box->clickedButton() == remove && pending && m_store)
                m_store->deleteTunnel(pending->name);
        }
        box->deleteLater();
        if (opener)
            opener->restore(rowsInOrder(), m_add, KorvaneKeyboardMove::intoView);
    });
    box->open();
}

// Paints the one background of the page; the scroll viewport and the column above it are left
// unfilled. The colour is read from the palette on each paint, so it follows a change of
// appearance.
void KorvaneTunnelsPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

#include "moc_KorvaneTunnelsPageView.cpp"
