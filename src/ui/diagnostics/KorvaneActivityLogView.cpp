#include "KorvaneActivityLogView.h"

#include "KorvaneActivityLogModel.h"
#include "KorvaneDesktopOpener.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneGlassPanel.h"
#include "KorvaneLabel.h"
#include "KorvaneNamePicker.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneRuntimeLogPersisting.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"
#include "KorvaneWrappingRow.h"

#include <QAction>
#include <QClipboard>
#include <QFocusEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// How close to its end the list counts as being at the end.
constexpr int activityLogEndSlack = 4;

} // namespace

KorvaneActivityLogView::KorvaneActivityLogView(KorvaneStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_selectedProfileName(korvaneActivityLogAllProfiles.toString())
{
    setObjectName(u"logs.page"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    // The title, and the filter at the trailing edge: beside the title where there is room, under
    // it where there is not.
    auto* heading = new KorvaneWrappingRow;
    heading->setSpacing(18);
    heading->setLead(new QWidgetItem(
        new KorvaneLabel(u"Activity Log"_s, TextStyle::title2, Role::primary, QFont::DemiBold, this)));
    auto* filterBox = new QWidget(this);
    auto* header = new QHBoxLayout(filterBox);
    header->setContentsMargins(0, 0, 0, 0);
    header->addStretch(1);
    auto* filterLabel = new KorvaneLabel(u"Profile"_s, TextStyle::subheadline, Role::secondary, {}, filterBox);
    header->addWidget(filterLabel);
    m_filter = new KorvaneNamePicker(filterBox);
    m_filter->setObjectName(u"logs.filter"_s);
    m_filter->setAccessibleName(u"Profile"_s);
    m_filter->setFixedWidth(220);
    m_filter->setFont(KorvaneLook::font(TextStyle::subheadline));
    filterLabel->setBuddy(m_filter);
    connect(m_filter, &QComboBox::activated, this,
            [this](int index) { setSelectedProfileName(m_filter->itemData(index).toString()); });
    header->addWidget(m_filter);
    heading->setTrail(filterBox, Qt::AlignVCenter);
    layout->addLayout(heading);

    // The list.
    m_list = new QListView;
    m_list->setObjectName(u"logs.list"_s);
    m_list->setAccessibleName(u"Activity"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    m_list->setSpacing(2);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(false);
    m_model = new KorvaneActivityLogModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new KorvaneActivityLogRowDelegate(m_list));
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);

    auto* copyRows = new QAction(u"Copy"_s, m_list);
    copyRows->setShortcut(QKeySequence::Copy);
    copyRows->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyRows, &QAction::triggered, this, [this] { copySelectedRows(); });
    m_list->addAction(copyRows);
    m_rowMenu = new QMenu(this);
    m_rowMenu->addAction(copyRows);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (m_list->selectionModel()->hasSelection())
            m_rowMenu->popup(m_list->viewport()->mapToGlobal(position));
    });

    auto* listHolder = new QWidget;
    auto* listLayout = new QVBoxLayout(listHolder);
    listLayout->setContentsMargins(12, 12, 4, 12);
    listLayout->addWidget(m_list);
    m_listPanel = new KorvaneGlassPanel(10, QColor(), false, listHolder, this);
    layout->addWidget(m_listPanel, 1);

    m_empty = new KorvaneGlassPanel(
        10, QColor(), false, new KorvaneDiagnosticsPlaceholder(u"No Activity"_s, u"list.bullet.rectangle"_s), this);
    m_empty->setObjectName(u"logs.empty"_s);
    layout->addWidget(m_empty, 1);

    QScrollBar* bar = m_list->verticalScrollBar();
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(scrollAnimationMilliseconds);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setScrollValue(value.toInt()); });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!m_settingScroll && m_scrollAnimation->state() != QAbstractAnimation::Running) {
            m_pinned = value >= bar->maximum() - activityLogEndSlack;
            noteReadingPlace();
        }
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // Rows laid out anew (the first layout, a resize, a taller row): an end stays the end,
        // and a place away from it stays on the same entry.
        if (m_scrollAnimation->state() == QAbstractAnimation::Running)
            return;
        if (!m_pinned)
            keepReadingPlace();
        else if (bar->value() != maximum)
            setScrollValue(maximum);
    });
    connect(bar, &QScrollBar::sliderPressed, this, [this] { m_scrollAnimation->stop(); });

    // Said when "Show Log File" found nothing to show the file with: where the file is.
    m_fileNotShown = new QWidget(this);
    m_fileNotShown->setObjectName(u"logs.fileNotShown"_s);
    auto* note = new QHBoxLayout(m_fileNotShown);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(10);
    note->addWidget(new KorvaneSymbolView(u"exclamationmark.triangle.fill"_s, 10, Role::orange, QSize(14, 14),
                                          m_fileNotShown),
                    0, Qt::AlignTop);
    auto* noteTexts = new QVBoxLayout;
    noteTexts->setSpacing(2);
    m_fileNotShownText = new KorvaneLabel(QString(), TextStyle::caption, Role::secondary, {}, m_fileNotShown);
    m_fileNotShownText->setObjectName(u"logs.fileNotShown.text"_s);
    m_fileNotShownText->setWordWrap(true);
    noteTexts->addWidget(m_fileNotShownText);
    // A read-only field: the whole path can be selected and copied however long it is.
    m_fileNotShownPath = new QLineEdit(m_fileNotShown);
    m_fileNotShownPath->setObjectName(u"logs.fileNotShown.path"_s);
    m_fileNotShownPath->setAccessibleName(u"Log file path"_s);
    m_fileNotShownPath->setReadOnly(true);
    m_fileNotShownPath->setFont(KorvaneLook::font(TextStyle::caption));
    noteTexts->addWidget(m_fileNotShownPath);
    note->addLayout(noteTexts, 1);
    auto* copyPath = new KorvaneDiagnosticsButton(u"Copy Path"_s, u"doc.on.doc"_s, m_fileNotShown);
    copyPath->setObjectName(u"logs.fileNotShown.copy"_s);
    copyPath->setFlat(true);
    copyPath->setFont(KorvaneLook::font(TextStyle::caption));
    copyPath->setSymbolRole(Role::accent);
    connect(copyPath, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_fileNotShownPath->text()); });
    note->addWidget(copyPath, 0, Qt::AlignBottom);
    m_fileNotShown->hide();
    layout->addWidget(m_fileNotShown);

    // The footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_statusSymbol = new KorvaneSymbolView(u"exclamationmark.triangle.fill"_s, 10, Role::red, QSize(14, 14), this);
    footer->addWidget(m_statusSymbol);
    m_status = new KorvaneLabel(QString(), TextStyle::caption, Role::secondary, {}, this);
    m_status->setObjectName(u"logs.status"_s);
    m_status->setWordWrap(true);
    footer->addWidget(m_status, 1);
    m_copy = new KorvaneDiagnosticsButton(u"Copy Support Log"_s, u"doc.on.doc"_s, this);
    m_copy->setObjectName(u"logs.copySupportLog"_s);
    m_copy->setFlat(true);
    m_copy->setFont(KorvaneLook::font(TextStyle::caption));
    m_copy->setSymbolRole(Role::accent);
    m_copy->setToolTip(u"Copy all loaded events with stable privacy-safe aliases"_s);
    connect(m_copy, &QPushButton::clicked, this, [this] { copySupportLog(); });
    footer->addWidget(m_copy);
    m_file = new KorvaneDiagnosticsButton(u"Show Log File"_s, u"folder"_s, this);
    m_file->setObjectName(u"logs.showLogFile"_s);
    m_file->setFlat(true);
    m_file->setFont(KorvaneLook::font(TextStyle::caption));
    m_file->setSymbolRole(Role::accent);
    connect(m_file, &QPushButton::clicked, this, [this] {
        // A new try: the note comes back only if this one fails too.
        m_fileNotShown->hide();
        m_store.activityLog().revealFile();
    });
    footer->addWidget(m_file);
    layout->addLayout(footer);

    const auto update = [this] { m_update.schedule(); };
    // A chatty service brings new entries in every turn; each update lays out and scrolls the
    // list, so during a burst it takes them at most ten times a second. A line after a quiet
    // spell shows at once.
    m_newEntries.setSingleShot(true);
    connect(&m_newEntries, &QTimer::timeout, this, update);
    connect(&m_store, &KorvaneStore::runtimeLogChanged, this, [this] {
        if (m_newEntries.isActive() || m_update.isPending())
            return;
        const qint64 since = m_lastUpdate.isValid() ? m_lastUpdate.elapsed() : newEntriesIntervalMilliseconds;
        if (since >= newEntriesIntervalMilliseconds)
            m_update.schedule();
        else
            m_newEntries.start(int(newEntriesIntervalMilliseconds - since));
    });
    connect(&m_store, &KorvaneStore::runtimeLogPersistenceErrorChanged, this, update);
    connect(&m_store, &KorvaneStore::profilesChanged, this, update);
    connect(&m_store, &KorvaneStore::runtimeLogFileNotShown, this, [this](const QString& filePath,
                                                                         KorvaneOpenResult why) {
        m_fileNotShownText->setPlainText(
            (why == KorvaneOpenResult::tooManyWaiting
                 ? KorvaneDesktopOpener::tooManyWaitingMessage()
                 : u"No file manager could show the log file, and its folder could not be opened."_s)
            + u" The file is here:"_s);
        m_fileNotShownPath->setText(filePath);
        m_fileNotShownPath->setCursorPosition(0);
        m_fileNotShown->show();
    });

    rebuildFilter();
    m_model->setProfiles(m_store.profiles());
    applyLog(true);
    updateFromStore();
}

QString KorvaneActivityLogView::retentionNote()
{
    return u"Latest 500 events shown. Local history rotates across four 2 MB files."_s;
}

void KorvaneActivityLogView::setSelectedProfileName(const QString& name)
{
    if (m_selectedProfileName == name)
        return;
    m_selectedProfileName = name;
    const int index = m_filter->findData(name);
    if (m_filter->currentIndex() != index)
        m_filter->setCurrentIndex(index);
    applyLog(true);
}

bool KorvaneActivityLogView::followsNewestEntry() const
{
    return m_pinned || m_scrollAnimation->state() == QAbstractAnimation::Running;
}

void KorvaneActivityLogView::updateFromStore()
{
    m_lastUpdate.start();
    rebuildFilter();
    m_model->setProfiles(m_store.profiles());
    applyLog(false);

    const std::optional<QString>& error = m_store.activityLog().persistenceError();
    m_status->setPlainText(error ? *error : retentionNote());
    m_status->setTint(error ? Role::red : Role::secondary);
    m_statusSymbol->setVisible(error.has_value());
    updateCopyButton();
    const std::shared_ptr<KorvaneRuntimeLogPersisting>& persistence = m_store.activityLog().persistence();
    m_file->setVisible(persistence && persistence->fileURL().has_value());
}

void KorvaneActivityLogView::rebuildFilter()
{
    QList<KorvaneNamePicker::Item> items{{u"All profiles"_s, korvaneActivityLogAllProfiles.toString(), false}};
    for (const KorvaneProfile& profile : korvaneMockupOrder(m_store.profiles()))
        items.append({profile.displayName, profile.name, true});
    m_filter->setItems(items);
    // A profile that is gone stays the filter; the picker then shows no choice.
    const int index = m_filter->findData(m_selectedProfileName);
    if (m_filter->currentIndex() != index) {
        const QSignalBlocker blocker(m_filter);
        m_filter->setCurrentIndex(index);
    }
}

void KorvaneActivityLogView::applyLog(bool jumpToEnd)
{
    const QList<KorvaneRuntimeLogEntry> shown = korvaneActivityLogFiltered(m_store.runtimeLog(), m_selectedProfileName);
    const bool listWasShown = !m_model->entries().isEmpty();
    const bool follow = followsNewestEntry();
    const std::optional<QUuid> lastBefore = listWasShown ? std::optional(m_model->entries().last().id) : std::nullopt;
    if (jumpToEnd) {
        // Another list: nothing of the old one's selection or place carries over.
        m_scrollAnimation->stop();
        m_list->clearSelection();
    }
    m_model->setEntries(shown);
    m_listPanel->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
    if (shown.isEmpty())
        return;
    if (jumpToEnd || !listWasShown)
        scrollToBottom(false);
    else if (follow && shown.last().id != lastBefore)
        scrollToBottom(true);
    else if (!follow)
        // Once the history is full, every new entry takes the oldest out of the list, and the
        // rows left would all move up by its height.
        keepReadingPlace();
}

void KorvaneActivityLogView::noteReadingPlace()
{
    // Noted anew from what is on screen now; no older place is brought back meanwhile.
    m_readingPlace.reset();
    const int rows = m_model->rowCount();
    if (followsNewestEntry() || rows == 0)
        return;
    // The first row that reaches into the view (the rows lie top to bottom in the list's order).
    int first = 0;
    int last = rows - 1;
    while (first < last) {
        const int middle = first + (last - first) / 2;
        if (m_list->visualRect(m_model->index(middle)).bottom() < 0)
            first = middle + 1;
        else
            last = middle;
    }
    m_readingPlace = ReadingPlace{m_model->entries().at(first).id, m_list->visualRect(m_model->index(first)).top()};
}

void KorvaneActivityLogView::keepReadingPlace()
{
    if (!m_readingPlace || followsNewestEntry())
        return;
    const QList<KorvaneRuntimeLogEntry>& entries = m_model->entries();
    const auto found = std::ranges::find(entries, m_readingPlace->id, &KorvaneRuntimeLogEntry::id);
    QScrollBar* bar = m_list->verticalScrollBar();
    if (found == entries.end()) {
        // What was being read has left the history: the list shows what is left after it, its
        // start.
        setScrollValue(0);
        noteReadingPlace();
        return;
    }
    // Lays out rows that are waiting for it (which may bring the place back already).
    const int top = m_list->visualRect(m_model->index(int(found - entries.begin()))).top();
    if (top == m_readingPlace->top)
        return;
    const int wanted = bar->value() + top - m_readingPlace->top;
    setScrollValue(wanted);
    // Held at an end of the list: the place is what is on screen now.
    if (bar->value() != wanted)
        noteReadingPlace();
}

void KorvaneActivityLogView::setScrollValue(int value)
{
    m_settingScroll = true;
    m_list->verticalScrollBar()->setValue(value);
    m_settingScroll = false;
}

void KorvaneActivityLogView::scrollToBottom(bool animated)
{
    m_scrollAnimation->stop();
    m_pinned = true;
    m_readingPlace.reset();
    QScrollBar* bar = m_list->verticalScrollBar();
    const int from = bar->value();
    m_settingScroll = true;
    // Lays out rows that are waiting for it, so the end is where it will be.
    m_list->scrollToBottom();
    m_settingScroll = false;
    const int to = bar->value();
    if (!animated || from == to)
        return;
    setScrollValue(from);
    m_scrollAnimation->setStartValue(from);
    m_scrollAnimation->setEndValue(to);
    m_scrollAnimation->start();
}

bool KorvaneActivityLogView::eventFilter(QObject* watched, QEvent* event)
{
    // The user's own scrolling ends a scroll that runs, and decides whether the list follows.
    if (watched == m_list->viewport() && event->type() == QEvent::Wheel
        && m_scrollAnimation->state() == QAbstractAnimation::Running) {
        m_scrollAnimation->stop();
        QScrollBar* bar = m_list->verticalScrollBar();
        m_pinned = bar->value() >= bar->maximum() - activityLogEndSlack;
        noteReadingPlace();
    }
    // Tabbing into the list makes the newest row (the one in view, the list keeps to its end)
    // the current one, so the focus shows where the arrow keys start; Qt would take the first
    // row, scrolled out of sight.
    if (watched == m_list && event->type() == QEvent::FocusIn && !m_list->currentIndex().isValid()
        && m_model->rowCount() > 0 && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
        m_list->selectionModel()->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0),
                                                  QItemSelectionModel::NoUpdate);
    return QWidget::eventFilter(watched, event);
}

void KorvaneActivityLogView::copySelectedRows()
{
    QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    std::ranges::sort(selected, [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : std::as_const(selected))
        lines.append(index.data(Qt::DisplayRole).toString());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(lines.join(u'\n'));
}

void KorvaneActivityLogView::copySupportLog()
{
    if (!m_store.activityLog().copySupportLogToPasteboard())
        return;
    m_copied = true;
    updateCopyButton();
    // Every copy has its own timer; the first to run out takes the mark away.
    QTimer::singleShot(copiedMarkMilliseconds, this, [this] {
        m_copied = false;
        updateCopyButton();
    });
}

void KorvaneActivityLogView::updateCopyButton()
{
    if (m_copied)
        m_copy->setLabel(u"Copied"_s, u"checkmark"_s);
    else
        m_copy->setLabel(u"Copy Support Log"_s, u"doc.on.doc"_s);
    m_copy->setEnabled(!m_store.runtimeLog().isEmpty());
}

void KorvaneActivityLogView::paintEvent(QPaintEvent*)
{
    korvaneDiagnosticsPaintWindowBackground(this);
}

#include "moc_KorvaneActivityLogView.cpp"
