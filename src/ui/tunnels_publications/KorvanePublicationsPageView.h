#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvanePublication.h"
#include "KorvanePublicationActionResult.h"
#include "KorvanePublicationDraft.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationFeedbackBanner.h"
#include "KorvaneRowKeyboard.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class KorvaneLabel;
class KorvaneProminentButton;
class KorvanePublicationRow;
class KorvaneStore;
class KorvaneUnreadListBanner;
class KorvaneWarningBanner;
class QScrollArea;
class QVBoxLayout;

// The settings window's "Publications" page. It lists every publication of the local service
// under the profile whose tailnet it is published to (publications naming a profile that no
// longer exists under "Unknown profile"), explains in notices why publications cannot be managed
// right now, says why the list could not be read while it could not (with no empty state then:
// "No Publications Yet" only when the service listed none), reports the outcome of the latest action in a feedback banner, and opens the
// publication editor, the make-reachable sheet and the delete confirmation. It keeps no copy of
// the publications: it re-reads the store once per turn of the event loop when the store
// changes, and updates its rows in place (keyed by publication name).
//
// A newer outcome replaces the banner; a banner's dismissal (its button or a success's 4 s)
// removes the feedback only while it is still the one shown.
//
// objectNames: "publications.page", "publications.add", "publications.reason", "publications.unread",
// "publications.noTsnet",
// "publications.empty", "publications.group:<profile name>", "publications.unknownGroup", the
// rows "publications.row:<publication name>", the banner "publications.feedback", the sheets
// "publicationEditor" and "makeReachable", and "publications.deleteDialog".
class KorvanePublicationsPageView : public QWidget {
    Q_OBJECT

public:
    explicit KorvanePublicationsPageView(KorvaneStore& store, QWidget* parent = nullptr);

    // What the page's view-local state holds right now.
    const std::optional<KorvanePublicationDraft>& editorDraft() const { return m_editorDraft; }
    const std::optional<KorvanePublication>& publicationPendingDelete() const { return m_pendingDelete; }
    const std::optional<KorvanePublicationFeedback>& feedback() const { return m_feedback; }

    KorvaneProminentButton* addButton() const { return m_add; }
    KorvanePublicationRow* row(const QString& name) const { return m_rows.value(name); }
    KorvanePublicationFeedbackBanner* feedbackBanner() const { return m_banner; }
    KorvanePublicationEditorSheet* editorSheet() const { return m_editor; }
    KorvaneMakeReachableSheet* makeReachableSheet() const { return m_makeReachable; }
    QMessageBox* deleteDialog() const { return m_deleteDialog; }
    QScrollArea* scrollArea() const { return m_scroll; }
    KorvaneUnreadListBanner* unreadBanner() const { return m_unread; }
    QWidget* emptyState() const { return m_empty; }

    // What the page's buttons do.
    void addPublication();
    // `pressed`: the row's control the sheet or the question is opened from; the keyboard goes
    // back to it when the sheet or the question closes.
    void editPublication(const QString& name, QWidget* pressed = nullptr);
    void askToDelete(const QString& name, QWidget* pressed = nullptr);
    void makeReachable(const QString& name, QWidget* pressed = nullptr);
    void setPublicationEnabled(const QString& name, bool enabled);

    // Shows an outcome (replacing the one shown), and removes it again only while it is the one shown.
    void showFeedback(const KorvanePublicationFeedback& feedback);
    void dismissFeedback(const QUuid& id);

    // The "Add Publication" button's tooltip for the store's state.
    static QString addButtonHelp(const KorvaneStore& store);
    // The draft "Add Publication" opens: everything empty, the first publishable profile, tailnet only.
    static KorvanePublicationDraft newDraft(const KorvaneStore& store);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader(QWidget* parent);
    void scheduleUpdate();
    void updateFromStore();
    void layoutGroups();
    KorvanePublicationRow* rowFor(const KorvanePublication& publication, bool editable);
    QWidget* groupHeader(const KorvaneProfile& profile);
    void closeEditor();
    void closeMakeReachable();
    // The rows shown, in their order on the page.
    QList<KorvaneRowKeyboard::Row> rowsInOrder() const;
    // The control named `control` of the row of publication `name`, if it is shown.
    QWidget* rowControl(const QString& name, const QString& control) const;
    void returnKeyboardFromSheet();
    void showResult(const KorvanePublicationActionResult& result);
    static QCoro::Task<> restartAndReport(QPointer<KorvanePublicationsPageView> page, KorvaneStore* store, QString name);

    KorvaneStore& m_store;
    std::optional<KorvanePublicationDraft> m_editorDraft;
    // Where the keyboard was in the list when the open sheet was opened from a row.
    std::optional<KorvaneRowKeyboard> m_sheetOpener;
    std::optional<KorvanePublication> m_pendingDelete;
    std::optional<KorvanePublicationFeedback> m_feedback;
    struct ReachabilityRequest {
        QString id;
        QString title;
        KorvanePublicationPolicyHint hint;
    };
    std::optional<ReachabilityRequest> m_reachabilityRequest;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    KorvaneProminentButton* m_add = nullptr;
    KorvaneWarningBanner* m_reason = nullptr;
    KorvaneWarningBanner* m_noTsnet = nullptr;
    KorvaneUnreadListBanner* m_unread = nullptr;
    QVBoxLayout* m_bannerSlot = nullptr;
    KorvanePublicationFeedbackBanner* m_banner = nullptr;
    QWidget* m_groups = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_unknownHeader = nullptr;
    QHash<QString, KorvanePublicationRow*> m_rows;
    QHash<QString, QWidget*> m_groupHeaders;
    // What the groups layout shows now: the keys of its headers and rows, in order.
    QStringList m_layoutKeys;
    QPointer<KorvanePublicationEditorSheet> m_editor;
    QPointer<KorvaneMakeReachableSheet> m_makeReachable;
    QPointer<QMessageBox> m_deleteDialog;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};
