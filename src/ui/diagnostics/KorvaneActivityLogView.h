#pragma once

#include "KorvaneCoalescedUpdate.h"

#include <QElapsedTimer>
#include <QUuid>
#include <QTimer>
#include <QWidget>

#include <optional>

class KorvaneActivityLogModel;
class KorvaneDiagnosticsButton;
class KorvaneLabel;
class KorvaneNamePicker;
class KorvaneStore;
class KorvaneSymbolView;
class QLineEdit;
class QListView;
class QMenu;
class QVariantAnimation;

// The settings window's "Logs" page: the store's in-memory activity history (its latest 500
// entries) as a list with one row per event, each with a chip naming the profile it belongs to;
// a profile filter; and the two support actions, "Copy Support Log" (the whole history,
// anonymised, through the store) and "Show Log File" (only when the history is kept in a file).
// The footer shows the history's persistence error when there is one. When "Show Log File"
// finds neither a file manager nor a folder opener, a note above the footer says so and shows
// the file's path in a read-only field, with a button that copies it.
//
// The list follows the newest entry: a new last entry scrolls it to its end unless the user has
// scrolled away from the end. Scrolled away, the list keeps the entry at the top of the view where
// it is, also when older entries leave the full history or rows above it change height; when
// that entry itself has left, the list shows its start. Opening the page and changing the filter
// start at the end. Rows can be selected and copied (Ctrl+C or the context menu) as plain text.
//
// objectNames: "logs.page", "logs.filter", "logs.list", "logs.empty", "logs.status",
// "logs.copySupportLog", "logs.showLogFile", "logs.fileNotShown" (the note), "logs.fileNotShown.text",
// "logs.fileNotShown.path", "logs.fileNotShown.copy".
class KorvaneActivityLogView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int copiedMarkMilliseconds = 1500;
    static constexpr int scrollAnimationMilliseconds = 160;
    // During a burst of output the list takes new entries at most this often.
    static constexpr int newEntriesIntervalMilliseconds = 100;

    explicit KorvaneActivityLogView(KorvaneStore& store, QWidget* parent = nullptr);

    const QString& selectedProfileName() const { return m_selectedProfileName; }
    // "all", or a profile's name.
    void setSelectedProfileName(const QString& name);

    KorvaneNamePicker* filter() const { return m_filter; }
    QListView* list() const { return m_list; }
    KorvaneActivityLogModel* model() const { return m_model; }
    QWidget* emptyState() const { return m_empty; }
    KorvaneLabel* statusLabel() const { return m_status; }
    KorvaneDiagnosticsButton* copyButton() const { return m_copy; }
    KorvaneDiagnosticsButton* fileButton() const { return m_file; }
    // The note shown when the log file could not be shown, and the path in it.
    QWidget* fileNotShownNote() const { return m_fileNotShown; }
    QLineEdit* fileNotShownPath() const { return m_fileNotShownPath; }
    bool isCopiedMarkShown() const { return m_copied; }
    // Whether a change of the store waits to be shown.
    bool hasUpdateWaiting() const { return m_update.isPending() || m_newEntries.isActive(); }
    // Whether the list keeps to its end as entries arrive.
    bool followsNewestEntry() const;

    // The selected rows' messages as the rows show them (hidden characters written out), one per
    // line, on the clipboard.
    void copySelectedRows();

    static QString retentionNote();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateFromStore();
    void rebuildFilter();
    void applyLog(bool jumpToEnd);
    void scrollToBottom(bool animated);
    void setScrollValue(int value);
    // The entry at the top of the view and where it sits, while the list keeps away from its end.
    void noteReadingPlace();
    // Brings the noted entry back to where it sat (rows above it left or changed height).
    void keepReadingPlace();
    void copySupportLog();
    void updateCopyButton();
    bool eventFilter(QObject* watched, QEvent* event) override;

    KorvaneStore& m_store;
    QString m_selectedProfileName;
    bool m_copied = false;

    KorvaneNamePicker* m_filter = nullptr;
    QWidget* m_listPanel = nullptr;
    QListView* m_list = nullptr;
    KorvaneActivityLogModel* m_model = nullptr;
    QWidget* m_empty = nullptr;
    KorvaneSymbolView* m_statusSymbol = nullptr;
    KorvaneLabel* m_status = nullptr;
    KorvaneDiagnosticsButton* m_copy = nullptr;
    KorvaneDiagnosticsButton* m_file = nullptr;
    QWidget* m_fileNotShown = nullptr;
    KorvaneLabel* m_fileNotShownText = nullptr;
    QLineEdit* m_fileNotShownPath = nullptr;
    QMenu* m_rowMenu = nullptr;
    QVariantAnimation* m_scrollAnimation = nullptr;
    // The list sits at its end and keeps to it.
    bool m_pinned = true;
    bool m_settingScroll = false;
    struct ReadingPlace {
        QUuid id;
        int top = 0;
    };
    std::optional<ReadingPlace> m_readingPlace;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
    QElapsedTimer m_lastUpdate;
    QTimer m_newEntries;
};
