#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneProfile.h"
#include "KorvaneRowKeyboard.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTunnel.h"
#include "KorvaneTunnelDraft.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class KorvaneLabel;
class KorvaneProminentButton;
class KorvaneStore;
class KorvaneTunnelRow;
class KorvaneUnreadListBanner;
class QScrollArea;
class QVBoxLayout;

// The settings window's Tunnels page: every tunnel the service reports, grouped under the
// profile that carries it (in the profile display order; tunnels of a profile the store does not
// know come last, under "Unknown profile"), or an empty state when the service listed none (while
// the tunnels could not be read, the page says why and shows no empty state). "Add Tunnel"
// opens the editor sheet on a new draft; each row starts, stops, restarts, edits and deletes its
// tunnel (deletion after a confirmation that names the tunnel as its row does).
//
// The page redraws from the store once per turn of the event loop after its tunnels or profiles
// change. Rows are kept per tunnel name and updated in place, so a retry spin or the focus
// survives a refresh.
// Operations run as tasks of their own; the page neither waits for them nor shows their
// outcome (a failed start, stop or restart lands in the store's lastActionMessage, a failed
// deletion leaves the tunnel listed).
class KorvaneTunnelsPageView : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneTunnelsPageView(KorvaneStore* store, QWidget* parent = nullptr);
    ~KorvaneTunnelsPageView() override;

    // The draft "Add Tunnel" starts from: no original name, agent authentication, and the first
    // profile of the display order (empty without profiles).
    static KorvaneTunnelDraft newDraft(const QList<KorvaneProfile>& profiles);
    // The delete question for a tunnel: its title as the rows show it, between double quotes.
    static QString deleteQuestion(const KorvaneTunnel& tunnel);

    // Opens the editor on a new tunnel, or on the tunnel's draft.
    void addTunnel();
    void editTunnel(const KorvaneTunnel& tunnel);
    // Opens the delete confirmation for the tunnel; `pressed`: the row's control it is opened
    // from, which the keyboard goes back to when the question closes.
    void confirmDelete(const KorvaneTunnel& tunnel, QWidget* pressed = nullptr);

    // For tests and the gallery.
    bool isEmptyState() const;
    KorvaneProminentButton* addButton() const { return m_add; }
    QWidget* emptyState() const { return m_empty; }
    KorvaneUnreadListBanner* unreadBanner() const { return m_unread; }
    KorvaneTunnelRow* row(const QString& name) const { return m_rows.value(name); }
    // The titles of the groups shown, in order ("Unknown profile" for the orphaned one), each with
    // the names of its rows in order.
    QList<std::pair<QString, QStringList>> groupsShown() const;
    KorvaneTunnelEditorSheet* editor() const { return m_editor; }
    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }
    const std::optional<KorvaneTunnel>& tunnelPendingDelete() const { return m_pendingDelete; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Group;

    void scheduleUpdate();
    void updateFromStore();
    void updateRows();
    // The rows shown, in their order on the page.
    QList<KorvaneRowKeyboard::Row> rowsInOrder() const;
    // `clicked`: the row's control the sheet was opened from, where it was pressed with the mouse.
    void openEditor(const KorvaneTunnelDraft& draft, QWidget* pressed = nullptr);
    KorvaneTunnelRow* rowFor(const KorvaneTunnel& tunnel);
    Group* profileGroup(const KorvaneProfile& profile);
    Group* orphanGroup();

    QPointer<KorvaneStore> m_store;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    KorvaneProminentButton* m_add = nullptr;
    QWidget* m_groupsBox = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    QWidget* m_empty = nullptr;
    KorvaneUnreadListBanner* m_unread = nullptr;
    QHash<QString, KorvaneTunnelRow*> m_rows;
    // The profile groups by profile name, and the group of tunnels whose profile is unknown.
    QHash<QString, Group*> m_groups;
    Group* m_orphans = nullptr;

    QPointer<KorvaneTunnelEditorSheet> m_editor;
    QPointer<QMessageBox> m_deleteConfirmation;
    std::optional<KorvaneTunnel> m_pendingDelete;

    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};
