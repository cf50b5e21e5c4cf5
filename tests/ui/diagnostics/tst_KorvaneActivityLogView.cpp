// The Logs page: chips and the profile filter, the list that keeps to its newest entry, and the
// support actions, over a store on fakes.

#include "KorvaneStoreFakes.h"
#include "KorvaneTestTime.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

#include "KorvaneActivityLogModel.h"
#include "KorvaneActivityLogView.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneLabel.h"
#include "KorvaneNamePicker.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

KorvaneProfile logProfile(const QString& name, const QString& displayName, const QString& color)
{
    KorvaneProfile profile = KorvaneStoreTestData::profile(name, true, {}, displayName);
    profile.color = color;
    return profile;
}

// In the store's order: "work" before "work2", so a message naming work2 counts as work's.
QList<KorvaneProfile> logProfiles()
{
    return {logProfile(u"work"_s, u"Work"_s, u"green"_s), logProfile(u"work2"_s, u"Work Two"_s, u"orange"_s),
            logProfile(u"lab"_s, u"Lab Tailnet"_s, u"purple"_s)};
}

KorvaneRuntimeLogEntry logEntry(const QString& message, std::optional<QString> profileName = std::nullopt)
{
    KorvaneRuntimeLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.message = message;
    entry.profileName = std::move(profileName);
    return entry;
}

QColor accentOf(const QString& name)
{
    for (const KorvaneProfile& profile : logProfiles()) {
        if (profile.name == name) {
            const KorvaneRgb rgb = profile.profileAccentColor();
            return QColor(rgb.red, rgb.green, rgb.blue);
        }
    }
    return {};
}

KorvaneLogFields forProfile(const QString& name)
{
    KorvaneLogFields fields;
    fields.profileName = name;
    return fields;
}

void runTurns()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestKorvaneActivityLogView : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void chipAttribution_data();
    void chipAttribution();
    void filter_data();
    void filter();
    void filterPickerAndEmptyState();
    void arrivingLinesAreInsertedNotReset();
    void keepsToTheNewestEntryUnlessScrolledUp();
    void readingPlaceIsKept_data();
    void readingPlaceIsKept();
    void copySupportLogIsAnonymised();
    void logFileAndPersistenceError();
    void hiddenCharactersAreShownAsWritten_data();
    void hiddenCharactersAreShownAsWritten();
    void rowsRunLeftToRight();
    void rowsOutOfSightAreMeasuredOnceQuiet();
    void logFileNotShownSaysWhereItIs();

private:
    KorvaneStore& build(bool withFile = false);
    void settle();
    void fill(int count);
    // A history of `count` lines (see fill()) on a page shown at 900 x 600 and settled; false
    // when the page was not exposed.
    bool showFilled(int count);
    // The entry of the first row that reaches into the list's view, and where its top lies.
    std::pair<QUuid, int> topOfView() const;

    std::unique_ptr<KorvaneStoreFakes::Harness> m_harness;
    std::unique_ptr<KorvaneActivityLogView> m_view;
};

void TestKorvaneActivityLogView::cleanup()
{
    m_view.reset();
    m_harness.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The store's changes reach the view, and the view has shown them.
void TestKorvaneActivityLogView::settle()
{
    runTurns();
    QTRY_VERIFY(!m_view || !m_view->hasUpdateWaiting());
    runTurns();
}

KorvaneStore& TestKorvaneActivityLogView::build(bool withFile)
{
    m_harness = std::make_unique<KorvaneStoreFakes::Harness>();
    if (withFile)
        m_harness->log->file = QUrl::fromLocalFile(u"/var/tmp/korvane-test/activity.jsonl"_s);
    m_harness->build();
    KorvaneStoreTestAccess::setProfiles(*m_harness->store, logProfiles());
    return *m_harness->store;
}

// `count` lines, every third one for "lab".
void TestKorvaneActivityLogView::fill(int count)
{
    for (int i = 0; i < count; ++i) {
        KorvaneLogFields fields;
        if (i % 3 == 0)
            fields.profileName = u"lab"_s;
        m_harness->store->appendLog(u"[APP] line "_s + QString::number(i), fields);
    }
}

void TestKorvaneActivityLogView::chipAttribution_data()
{
    QTest::addColumn<KorvaneRuntimeLogEntry>("entry");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("colorOf");

    QTest::newRow("the entry's profile") << logEntry(u"[GUI] ready"_s, u"lab"_s) << u"Lab Tailnet"_s << u"lab"_s;
    QTest::newRow("the entry's profile wins over the message")
        << logEntry(u"[GUI] profile=lab ready"_s, u"work2"_s) << u"Work Two"_s << u"work2"_s;
    QTest::newRow("profile= in the message") << logEntry(u"[GUI] route chosen profile=lab"_s) << u"Lab Tailnet"_s
                                             << u"lab"_s;
    QTest::newRow("profile= in quotes, any case")
        << logEntry(u"[Router] PROFILE=\"LAB\" picked"_s) << u"Lab Tailnet"_s << u"lab"_s;
    QTest::newRow("a name in brackets, in capitals") << logEntry(u"[LAB] settings saved"_s) << u"Lab Tailnet"_s
                                                     << u"lab"_s;
    QTest::newRow("a longer name after profile= goes to the first prefix")
        << logEntry(u"[GUI] profile=work2 up"_s) << u"Work"_s << u"work"_s;
    QTest::newRow("an empty profile name is System") << logEntry(u"[work] x"_s, QString()) << u"System"_s << QString();
    QTest::newRow("a deleted profile is System") << logEntry(u"[ghost] x"_s, u"ghost"_s) << u"System"_s << QString();
    QTest::newRow("a name without a marker is System") << logEntry(u"[APP] lab work"_s) << u"System"_s << QString();
}

void TestKorvaneActivityLogView::chipAttribution()
{
    QFETCH(KorvaneRuntimeLogEntry, entry);
    QFETCH(QString, chip);
    QFETCH(QString, colorOf);
    const KorvaneActivityLogContext context = KorvaneActivityLogContext::of(entry, logProfiles());
    QCOMPARE(context.displayName, chip);
    QCOMPARE(context.isSystem, colorOf.isEmpty());
    QCOMPARE(context.accentColor, colorOf.isEmpty() ? std::nullopt : std::optional(accentOf(colorOf)));

    // The row draws what the context says.
    KorvaneActivityLogModel model;
    model.setProfiles(logProfiles());
    model.setEntries({entry});
    QCOMPARE(model.index(0).data(KorvaneActivityLogModel::ContextNameRole).toString(), chip);
    QCOMPARE(model.index(0).data(KorvaneActivityLogModel::IsSystemRole).toBool(), colorOf.isEmpty());
}

void TestKorvaneActivityLogView::filter_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("all") << u"all"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("only the entries' own profile, not a name in the message") << u"lab"_s << QStringList{u"a"_s};
    QTest::newRow("exact and case-sensitive") << u"Lab"_s << QStringList();
    QTest::newRow("a profile that is gone still filters by its stored name") << u"ghost"_s << QStringList{u"d"_s};
}

void TestKorvaneActivityLogView::filter()
{
    QFETCH(QString, selected);
    QFETCH(QStringList, shown);
    const QList<KorvaneRuntimeLogEntry> log{logEntry(u"a"_s, u"lab"_s), logEntry(u"b"_s),
                                            logEntry(u"c"_s, QString()), logEntry(u"d"_s, u"ghost"_s)};
    // "b" names lab in no way the filter looks at; "c" has an empty name.
    QStringList messages;
    for (const KorvaneRuntimeLogEntry& entry : korvaneActivityLogFiltered(log, selected))
        messages.append(entry.message);
    QCOMPARE(messages, shown);
}

void TestKorvaneActivityLogView::filterPickerAndEmptyState()
{
    KorvaneStore& store = build();
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    // An empty history: the placeholder, and nothing to copy.
    QVERIFY(m_view->list()->parentWidget()->isHidden() || !m_view->list()->isVisibleTo(m_view.get()));
    QVERIFY(!m_view->emptyState()->isHidden());
    QVERIFY(!m_view->copyButton()->isEnabled());

    store.appendLog(u"[APP] started"_s);
    store.appendLog(u"[lab] synced"_s, forProfile(u"lab"_s));
    settle();
    QVERIFY(m_view->emptyState()->isHidden());
    QCOMPARE(m_view->model()->rowCount(), 2);

    // The picker: all, then the profiles in display order ("work" names first), by display name.
    QStringList items;
    for (int i = 0; i < m_view->filter()->count(); ++i)
        items.append(m_view->filter()->itemText(i) + u'=' + m_view->filter()->itemData(i).toString());
    QCOMPARE(items, (QStringList{u"All profiles=all"_s, u"Work=work"_s, u"Work Two=work2"_s, u"Lab Tailnet=lab"_s}));

    m_view->filter()->setCurrentIndex(1);
    emit m_view->filter()->activated(1);
    QCOMPARE(m_view->selectedProfileName(), u"work"_s);
    // Nothing for work: the placeholder, but the whole history can still be copied.
    QVERIFY(!m_view->emptyState()->isHidden());
    QVERIFY(m_view->copyButton()->isEnabled());
    m_view->copyButton()->click();
    QVERIFY(m_harness->desktop->copied.last().contains(u"synced"_s));

    m_view->setSelectedProfileName(u"lab"_s);
    QCOMPARE(m_view->filter()->currentText(), u"Lab Tailnet"_s);
    QCOMPARE(m_view->model()->rowCount(), 1);
    QCOMPARE(m_view->model()->index(0).data(KorvaneActivityLogModel::MessageRole).toString(), u"[lab] synced"_s);
}

void TestKorvaneActivityLogView::arrivingLinesAreInsertedNotReset()
{
    KorvaneStore& store = build();
    fill(int(KorvaneActivityLog::memoryLimit));
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    QCOMPARE(m_view->model()->rowCount(), 500);

    QSignalSpy resets(m_view->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(m_view->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_view->model(), &QAbstractItemModel::rowsRemoved);
    for (int i = 0; i < 20; ++i) {
        store.appendLog(u"[APP] more "_s + QString::number(i));
        settle();
    }
    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserted.count(), 20);
    QCOMPARE(removed.count(), 20);
    QCOMPARE(m_view->model()->entries(), store.runtimeLog());

    // Several lines in one turn arrive as one insertion.
    store.appendLog(u"[APP] a\n[APP] b\n[APP] c"_s);
    settle();
    QCOMPARE(inserted.count(), 21);
    QCOMPARE(inserted.last().at(2).toInt() - inserted.last().at(1).toInt(), 2);
    QCOMPARE(m_view->model()->entries(), store.runtimeLog());
    QCOMPARE(resets.count(), 0);

    // A burst, a few lines in each of 40 turns: the list takes them in a few steps, all in order.
    inserted.clear();
    for (int turn = 0; turn < 40; ++turn) {
        store.appendLog(u"[APP] burst %1a\n[APP] burst %1b"_s.arg(turn));
        QCoreApplication::processEvents();
    }
    settle();
    QVERIFY2(inserted.count() < 20, qPrintable(QString::number(inserted.count())));
    QCOMPARE(m_view->model()->entries(), store.runtimeLog());
    QCOMPARE(m_view->model()->entries().last().message, u"[APP] burst 39b"_s);
    QCOMPARE(resets.count(), 0);
}

void TestKorvaneActivityLogView::keepsToTheNewestEntryUnlessScrolledUp()
{
    QVERIFY(showFilled(500));
    KorvaneStore& store = *m_harness->store;
    QScrollBar* bar = m_view->list()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Opening starts at the end.
    QCOMPARE(bar->value(), bar->maximum());

    // A new line at the end, while at the end: the list follows it.
    store.appendLog(u"[APP] newest"_s);
    settle();
    QTRY_COMPARE(bar->value(), bar->maximum());

    // The user scrolls up to older lines: new lines leave the place alone.
    bar->setValue(bar->maximum() / 2);
    const std::pair<QUuid, int> reading = topOfView();
    QVERIFY(!m_view->followsNewestEntry());
    store.appendLog(u"[APP] while reading"_s);
    settle();
    QTest::qWait(KorvaneActivityLogView::scrollAnimationMilliseconds + 100);
    QCOMPARE(topOfView(), reading);

    // A line for another profile than the one shown does not move the list either.
    m_view->setSelectedProfileName(u"lab"_s);
    settle();
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(0);
    store.appendLog(u"[APP] not lab"_s);
    settle();
    QCOMPARE(bar->value(), 0);

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    QVERIFY(m_view->followsNewestEntry());
    store.appendLog(u"[lab] newest for lab"_s, forProfile(u"lab"_s));
    settle();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(m_view->model()->entries().last().message, u"[lab] newest for lab"_s);
}

bool TestKorvaneActivityLogView::showFilled(int count)
{
    KorvaneStore& store = build();
    fill(count);
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    m_view->resize(900, 600);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        return false;
    settle();
    return true;
}

std::pair<QUuid, int> TestKorvaneActivityLogView::topOfView() const
{
    QListView* list = m_view->list();
    for (int row = 0; row < m_view->model()->rowCount(); ++row) {
        const QRect rect = list->visualRect(m_view->model()->index(row));
        if (rect.bottom() >= 0)
            return {m_view->model()->entries().at(row).id, rect.top()};
    }
    return {};
}

// Scrolled up to read, the entry at the top of the view stays where it is as lines arrive: below
// the history's 500-entry cap, and at it, where every new line takes the oldest out of the list.
void TestKorvaneActivityLogView::readingPlaceIsKept_data()
{
    QTest::addColumn<int>("history");
    QTest::addColumn<int>("linesPerTurn");
    QTest::newRow("below the cap") << 300 << 1;
    QTest::newRow("at the cap") << 500 << 1;
    QTest::newRow("at the cap, lines in batches") << 500 << 7;
}

void TestKorvaneActivityLogView::readingPlaceIsKept()
{
    QFETCH(int, history);
    QFETCH(int, linesPerTurn);
    QVERIFY(showFilled(history));
    KorvaneStore& store = *m_harness->store;
    QScrollBar* bar = m_view->list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const std::pair<QUuid, int> reading = topOfView();
    QVERIFY(!reading.first.isNull());

    for (int turn = 0; turn < 5; ++turn) {
        QStringList lines;
        for (int line = 0; line < linesPerTurn; ++line)
            lines.append(u"[APP] arriving %1.%2"_s.arg(turn).arg(line));
        store.appendLog(lines.join(u'\n'));
        settle();
        QCOMPARE(topOfView(), reading);
    }
    QCOMPARE(m_view->model()->entries(), store.runtimeLog());
    QVERIFY(!m_view->followsNewestEntry());

    // Reading the oldest lines, which leave the full history: the list shows what is left, from
    // its start.
    if (history == int(KorvaneActivityLog::memoryLimit)) {
        bar->setValue(0);
        store.appendLog(u"[APP] one more"_s);
        settle();
        QCOMPARE(bar->value(), 0);
        QCOMPARE(topOfView().first, store.runtimeLog().first().id);
        // And it still keeps that place away from the end.
        QVERIFY(!m_view->followsNewestEntry());
    }
}

void TestKorvaneActivityLogView::copySupportLogIsAnonymised()
{
    KorvaneStore& store = build();
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    store.appendLog(u"[lab] loaded key /home/alice/.ssh/id_ed25519 for mac-lab"_s,
                    forProfile(u"lab"_s));
    store.appendLog(u"[GUI] profile=lab backend state Running"_s);
    settle();

    m_view->copyButton()->click();
    QCOMPARE(m_harness->desktop->copied.size(), 1);
    const QString text = m_harness->desktop->copied.last();
    QVERIFY2(text.startsWith(u"Korvane Support Log"_s), qPrintable(text));
    QVERIFY2(!text.contains(u"alice"_s), qPrintable(text));
    QVERIFY2(!text.contains(u"[lab]"_s) && !text.contains(u"profile=lab"_s), qPrintable(text));
    QCOMPARE(m_view->copyButton()->title(), u"Copied"_s);
    QVERIFY(m_view->isCopiedMarkShown());
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->isCopiedMarkShown(), korvaneTestWait(3000));
    QCOMPARE(m_view->copyButton()->title(), u"Copy Support Log"_s);

    // A clipboard that does not take the text: no mark.
    m_harness->desktop->copyWorks = false;
    m_view->copyButton()->click();
    QVERIFY(!m_view->isCopiedMarkShown());
    QCOMPARE(m_view->copyButton()->title(), u"Copy Support Log"_s);
}

void TestKorvaneActivityLogView::logFileAndPersistenceError()
{
    {
        KorvaneStore& store = build(false);
        m_view = std::make_unique<KorvaneActivityLogView>(store);
        QVERIFY(m_view->fileButton()->isHidden());
        QCOMPARE(m_view->statusLabel()->plainText(), KorvaneActivityLogView::retentionNote());
        m_view.reset();
    }
    KorvaneStore& store = build(true);
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    QVERIFY(!m_view->fileButton()->isHidden());
    m_view->fileButton()->click();
    QCOMPARE(m_harness->desktop->revealed, QStringList{u"/var/tmp/korvane-test/activity.jsonl"_s});

    m_harness->log->appendFailure = KorvaneRuntimeLogError{u"the disk is full"_s};
    store.appendLog(u"[APP] one more"_s);
    settle();
    QTRY_COMPARE(m_view->statusLabel()->plainText(), u"Activity history could not be saved: the disk is full"_s);
    QCOMPARE(m_view->statusLabel()->tint(), KorvaneLook::Tint(KorvaneLook::Role::red));
    // The list keeps what is in memory.
    QCOMPARE(m_view->model()->rowCount(), 1);
}

// A service line can carry characters that only turn the direction of what follows; shown as
// they are, "invoice<U+202E>fdp.exe" reads "invoiceexe.pdf". Others draw as nothing: a name it
// quotes with a zero-width space or a Hangul filler looks like another. The row writes each one
// out, as names are drawn everywhere, and copying a row gives what it shows; the entry itself
// (and the file) keeps the original.
void TestKorvaneActivityLogView::hiddenCharactersAreShownAsWritten_data()
{
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("written");
    const QList<std::pair<int, QString>> controls{
        {0x202A, u"<U+202A>"_s}, {0x202B, u"<U+202B>"_s}, {0x202C, u"<U+202C>"_s}, {0x202D, u"<U+202D>"_s},
        {0x202E, u"<U+202E>"_s}, {0x2066, u"<U+2066>"_s}, {0x2067, u"<U+2067>"_s}, {0x2068, u"<U+2068>"_s},
        {0x2069, u"<U+2069>"_s}, {0x200E, u"<U+200E>"_s}, {0x200F, u"<U+200F>"_s}, {0x061C, u"<U+061C>"_s},
        // Characters that draw as nothing.
        {0x200B, u"<U+200B>"_s}, {0x3164, u"<U+3164>"_s}, {0x115F, u"<U+115F>"_s}, {0xFFA0, u"<U+FFA0>"_s},
        {0x034F, u"<U+034F>"_s}, {0x00AD, u"<U+00AD>"_s}, {0x2060, u"<U+2060>"_s}, {0xFEFF, u"<U+FEFF>"_s},
        // A variation selector after a letter has nothing to modify.
        {0xFE0F, u"<U+FE0F>"_s}, {0xE0100, u"<U+E0100>"_s}, {0xE0041, u"<U+E0041>"_s},
        // A tab or another control in a line read back from the file.
        {0x0009, u"<U+0009>"_s}, {0x0007, u"<U+0007>"_s},
    };
    for (const auto& [control, written] : controls) {
        const auto codePoint = QChar::fromUcs4(char32_t(control));
        QTest::addRow("%s", qPrintable(written)) << QStringView(codePoint).toString() << written;
    }
}

void TestKorvaneActivityLogView::hiddenCharactersAreShownAsWritten()
{
    QFETCH(QString, hidden);
    QFETCH(QString, written);
    const QString message = u"[APP] saved invoice"_s + hidden + u"fdp.exe"_s;
    // What stays as it is: right-to-left letters, accents, an emoji with its presentation
    // selector, an ideograph with its variation selector.
    const QString plain = u"[APP] plain, with א Hebrew and é, \u2764\uFE0F and \u845B\U000E0100"_s;
    KorvaneStore& store = build();
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    store.appendLog(message);
    store.appendLog(plain);
    settle();
    QCOMPARE(m_view->model()->rowCount(), 2);
    const QModelIndex row = m_view->model()->index(0);
    QCOMPARE(row.data(Qt::DisplayRole).toString(), u"[APP] saved invoice"_s + written + u"fdp.exe"_s);
    QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), row.data(Qt::DisplayRole).toString());
    QCOMPARE(row.data(KorvaneActivityLogModel::MessageRole).toString(), message);
    QCOMPARE(store.runtimeLog().first().message, message);
    // Other text is left alone.
    QCOMPARE(m_view->model()->index(1).data(Qt::DisplayRole).toString(), plain);

    m_view->list()->selectionModel()->select(row, QItemSelectionModel::Select);
    m_view->copySelectedRows();
    QCOMPARE(QGuiApplication::clipboard()->text(), row.data(Qt::DisplayRole).toString());
}

// A row is laid out left to right also in an application laid out right to left: a line that
// mixes right-to-left words with others reads the same, its columns in the same places.
void TestKorvaneActivityLogView::rowsRunLeftToRight()
{
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    KorvaneStore& store = build();
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    m_view->resize(900, 400);
    m_view->show();
    store.appendLog(u"שלום abc 123 עולם"_s);
    settle();
    QListView* list = m_view->list();
    const auto rowImage = [list, this] {
        QCoreApplication::processEvents();
        return list->viewport()->grab(list->visualRect(m_view->model()->index(0))).toImage();
    };
    const QImage leftToRight = rowImage();
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QTRY_COMPARE(list->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(rowImage(), leftToRight);
}

// A burst brings hundreds of rows at once, of which a screenful can be seen: those at the end are
// measured at once, the others once the list is quiet. Whatever their first height, every row
// ends up as tall as its message: here each is the same message, whose wide characters take more
// room than its length says, so every row ends as tall as the last one.
void TestKorvaneActivityLogView::rowsOutOfSightAreMeasuredOnceQuiet()
{
    KorvaneStore& store = build();
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    m_view->resize(900, 400);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    const QString message = u"[APP] \u8A2D\u5B9A\u3092\u4FDD\u5B58\u3057\u307E\u3057\u305F "_s.repeated(12);
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines.append(message);
    store.appendLog(lines.join(u'\n'));
    settle();
    QListView* list = m_view->list();
    const auto* delegate = qobject_cast<KorvaneActivityLogRowDelegate*>(list->itemDelegate());
    QVERIFY(delegate);
    QCOMPARE(m_view->model()->rowCount(), 300);
    const auto height = [list, this](int row) { return list->visualRect(m_view->model()->index(row)).height(); };
    const int exact = height(299);
    QVERIFY2(exact > 2 * QFontMetrics(KorvaneLook::font(KorvaneLook::TextStyle::caption)).height(), qPrintable(QString::number(exact)));
    QTRY_COMPARE(delegate->estimatedRows(), 0);
    runTurns();
    for (int row = 0; row < 300; ++row)
        QCOMPARE(height(row), exact);
    // Still at the end.
    QScrollBar* bar = list->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
}

// Neither a file manager nor a folder opener shows the file: the page says so and gives the path
// to copy. A later try that works takes the note away.
void TestKorvaneActivityLogView::logFileNotShownSaysWhereItIs()
{
    KorvaneStore& store = build(true);
    m_view = std::make_unique<KorvaneActivityLogView>(store);
    m_view->resize(900, 500);
    m_view->show();
    auto* note = m_view->findChild<QWidget*>(u"logs.fileNotShown"_s);
    QVERIFY(note);
    QVERIFY(!note->isVisible());

    m_harness->desktop->revealWorks = false;
    m_view->fileButton()->click();
    QTRY_VERIFY(note->isVisible());
    auto* path = m_view->findChild<QLineEdit*>(u"logs.fileNotShown.path"_s);
    QVERIFY(path && path->isVisible());
    QCOMPARE(path->text(), u"/var/tmp/korvane-test/activity.jsonl"_s);
    QVERIFY(path->isReadOnly());
    path->selectAll();
    QCOMPARE(path->selectedText(), u"/var/tmp/korvane-test/activity.jsonl"_s);
    QGuiApplication::clipboard()->clear();
    m_view->findChild<QPushButton*>(u"logs.fileNotShown.copy"_s)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"/var/tmp/korvane-test/activity.jsonl"_s);

    m_harness->desktop->revealWorks = true;
    m_view->fileButton()->click();
    QVERIFY(!note->isVisible());
    QCOMPARE(m_harness->desktop->revealed.size(), 2);
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneActivityLogView)
#include "tst_KorvaneActivityLogView.moc"
