// Names come from the service and may hold anything. Every question and sheet that shows one
// shows it character for character: never read as markup, never a link that opens by itself.
// Every view that draws one draws its direction controls, other control and format characters,
// line and paragraph separators, lone surrogates and every other default-ignorable character
// (Hangul fillers, tags, variation selectors with nothing to modify) written out ("<U+202E>",
// "<U+200B>", "<U+3164>", "<U+E0041>"), laid out left to right, so a name can neither turn around,
// nor break a line, nor hide a character; right-to-left letters, emoji with their selectors and
// ideographs with theirs are drawn as they are.

#include "KorvaneActiveProfilesView.h"
#include "KorvaneActivePublicationsView.h"
#include "KorvaneActiveTunnelsView.h"
#include "KorvaneActivityLogView.h"
#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneDiagnosticResultView.h"
#include "KorvaneFailureNotifications.h"
#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneLoginApprovalContent.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationsPageView.h"
#include "KorvaneProfileColumn.h"
#include "KorvaneProfileHealthBar.h"
#include "KorvaneProfileSelector.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelRow.h"
#include "KorvaneTunnelsPageView.h"

#include <QCoro/QCoroTask>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// What a text in the given format puts on the screen: the text as written when it is read as
// plain, else what the rich-text reading of it leaves.
QString shownAs(const QString& text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || format == Qt::MarkdownText
        || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// What a label puts on the screen. A label of the look may shorten its text; its whole text counts.
QString shownText(const QLabel* label)
{
    const auto* look = qobject_cast<const KorvaneLabel*>(label);
    return shownAs(look ? look->plainText() : label->text(), label->textFormat());
}

// The texts of every label in the window (a dialog included) that shows text.
QStringList shownTexts(const QWidget* window)
{
    QStringList texts;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(shownText(label));
    }
    return texts;
}

// Labels that would read their text as markup or open links on a click.
QStringList labelsNotPlain(const QWidget* window)
{
    QStringList found;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        if (label->textFormat() != Qt::PlainText || label->openExternalLinks())
            found.append(label->objectName() + u": "_s + label->text());
    }
    return found;
}

// A paint device that keeps every text drawn on it, as the painter hands it over, with where it
// went: what a view puts on the screen, custom painting included.
class DrawnTexts final : public QPaintDevice {
public:
    struct Item {
        QPointF position;
        QString text;
    };

    explicit DrawnTexts(QSize size) : m_size(size) { }
    ~DrawnTexts() override = default;

    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<Item>& items() const { return m_engine.items; }
    // Every text drawn, one after the other.
    QString joined() const
    {
        QString all;
        for (const Item& item : m_engine.items)
            all += item.text;
        return all;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        default:
            return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) { }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform)
                m_transform = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
        void drawRects(const QRectF*, int) override { }
        void drawRects(const QRect*, int) override { }
        void drawLines(const QLineF*, int) override { }
        void drawLines(const QLine*, int) override { }
        void drawEllipse(const QRectF&) override { }
        void drawEllipse(const QRect&) override { }
        void drawPoints(const QPointF*, int) override { }
        void drawPoints(const QPoint*, int) override { }
        void drawTextItem(const QPointF& p, const QTextItem& textItem) override
        {
            items.append({m_transform.map(p), textItem.text()});
        }
        Type type() const override { return QPaintEngine::User; }

        QList<Item> items;

    private:
        QTransform m_transform;
    };

    QSize m_size;
    mutable Engine m_engine;
};

// Every text the widget draws, children included, one after the other.
QString drawnBy(QWidget* widget)
{
    DrawnTexts texts(widget->size());
    widget->render(&texts);
    return texts.joined();
}

// How often `drawn` shows `shown`: whole, or its start shortened with "…". A wrapped line may
// break it at a blank.
int shownTimes(QString drawn, QString shown)
{
    drawn.remove(u' ');
    shown.remove(u' ');
    int times = 0;
    for (qsizetype length = shown.size(); length > 1; --length) {
        const QString form = length == shown.size() ? shown : shown.left(length) + u'\u2026';
        times += int(drawn.count(form));
        drawn.replace(form, u"\n"_s);
    }
    return times;
}

// The texts the widget draws in the order they read on the screen: line by line, left to right.
QString drawnLeftToRight(QWidget* widget)
{
    DrawnTexts texts(widget->size());
    widget->render(&texts);
    QList<DrawnTexts::Item> items = texts.items();
    std::stable_sort(items.begin(), items.end(), [](const DrawnTexts::Item& a, const DrawnTexts::Item& b) {
        if (!qFuzzyCompare(a.position.y(), b.position.y()))
            return a.position.y() < b.position.y();
        return a.position.x() < b.position.x();
    });
    QString all;
    for (const DrawnTexts::Item& item : items)
        all += item.text;
    return all;
}

// The characters no drawn text may hold: control and format characters (the direction controls
// among them), line and paragraph separators, lone surrogates, and the default-ignorable
// characters that are never drawn (the Hangul fillers, the combining grapheme joiner, the Khmer
// inherent vowels and the tag block). A variation selector may stand after what it modifies: the
// rows that hold one check that it is written out where it modifies nothing.
QString hiddenCharacters(const QString& text)
{
    QString found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Category category = QChar::category(u);
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Other_Surrogate || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || (u >= 0xE0000 && u <= 0xE00FF) || u == 0x034F
            || u == 0x115F || u == 0x1160 || u == 0x17B4 || u == 0x17B5 || u == 0x3164 || u == 0xFFA0;
        if (hidden)
            found += u"U+"_s + QString::number(uint(u), 16) + u' ';
    }
    return found;
}

// A name with a lone surrogate in it, which no string literal can hold.
QString withLoneSurrogate(const QString& before, char16_t half, const QString& after)
{
    return before + QChar(half) + after;
}

KorvaneProfile tsnetProfile(const QString& name, const QString& displayName)
{
    KorvaneProfile profile = KorvaneStoreTestData::profile(name, true, u"Running"_s, displayName);
    profile.backend = u"tsnet"_s;
    return profile;
}

KorvanePublication publicationNamed(const QString& name, const QString& displayName)
{
    KorvanePublication publication = KorvaneStoreTestData::publication(name, u"listening"_s);
    publication.profile = u"work"_s;
    publication.displayName = displayName;
    publication.target = u"127.0.0.1:8080"_s;
    publication.port = 443;
    return publication;
}

} // namespace

class tst_KorvaneNamesShownAsWritten : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void everyQuestionAndSheet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("bold") << u"<b>x</b>"_s;
        QTest::newRow("link") << u"<a href=\"https://example.com\">x</a>"_s;
        QTest::newRow("image") << u"<img src=\"file:///etc/hostname\">"_s;
        QTest::newRow("entity") << u"&amp;"_s;
        QTest::newRow("mnemonic and tags mixed") << u"R&D <i>lab</i> &lt;"_s;
    }

    void everyQuestionAndSheet()
    {
        QFETCH(QString, name);
        KorvaneStoreFakes::Harness harness;
        harness.build();
        KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s);
        tunnel.profile = u"work"_s;
        tunnel.displayName = name;
        harness.api->serveOnline({tsnetProfile(u"work"_s, name)}, {tunnel},
                                 {publicationNamed(u"shown"_s, name), publicationNamed(name, QString())});
        QCoro::waitFor(harness.store->refresh());
        KorvaneStore& store = *harness.store;
        QWidget window;
        window.resize(900, 700);
        window.show();

        // The tunnel's delete question.
        {
            auto* page = new KorvaneTunnelsPageView(&store, &window);
            QCoreApplication::processEvents();
            QVERIFY(page->row(u"db"_s));
            page->row(u"db"_s)->deleteButton()->click();
            QMessageBox* box = page->deleteConfirmation();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"Delete tunnel \""_s + name + u"\"?"_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            delete page;
        }

        // The publication's delete question on the page.
        {
            auto* page = new KorvanePublicationsPageView(store, &window);
            page->askToDelete(u"shown"_s);
            QMessageBox* box = page->deleteDialog();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"Delete publication \""_s + name + u"\"?"_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            delete page;
        }

        // The publication editor's delete and discard questions, about the name it opened with.
        for (const KorvanePublication& publication : store.publications()) {
            if (publication.name != name)
                continue;
            auto* sheet = new KorvanePublicationEditorSheet(store, KorvanePublicationDraft(publication), {}, {}, &window);
            sheet->open();
            sheet->requestDelete();
            QMessageBox* box = sheet->deleteDialog();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"Delete publication \""_s + name + u"\"?"_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            QTRY_VERIFY(!sheet->deleteDialog());

            auto* port = qobject_cast<QLineEdit*>(
                sheet->findChild<KorvaneFormField*>(u"publicationEditor.port"_s)->editor());
            port->selectAll();
            QTest::keyClicks(port, u"444"_s);
            sheet->cancel();
            box = sheet->discardDialog();
            QVERIFY(box);
            QVERIFY(shownTexts(box).contains(u"The edits to "_s + name
                                             + u" have not been saved, and leaving now loses them."_s));
            QCOMPARE(labelsNotPlain(box), QStringList());
            box->reject();
            delete sheet;
        }

        // The make-reachable sheet.
        {
            KorvanePublicationPolicyHint hint;
            hint.hostsEntry = u"\"korvane-work\": \"100.64.0.7\","_s;
            hint.grant = u"{\"src\": [\"autogroup:member\"], \"dst\": [\"korvane-work\"], \"ip\": [\"*\"]},"_s;
            hint.policyURLString = u"https://login.tailscale.com/admin/acls/file"_s;
            KorvaneMakeReachableSheet sheet(name, hint, {}, &window);
            QVERIFY(shownTexts(&sheet).contains(u"Make \""_s + name + u"\" Reachable"_s));
            QCOMPARE(labelsNotPlain(&sheet), QStringList());
            QVERIFY(sheet.openAccessControlsButton());
            QCOMPARE(shownAs(sheet.openAccessControlsButton()->toolTip(), Qt::AutoText),
                     QUrl(hint.policyURLString).toString());
        }

        // The delete-profile sheet names the profile by its display name and asks for its name.
        {
            KorvaneProfile profile = tsnetProfile(name, name);
            KorvaneDeleteProfileConfirmationModalView sheet(store, profile, [] { });
            QVERIFY(shownTexts(&sheet).contains(u"This removes "_s + name
                                                + u" from Korvane configuration. Active routing keeps using the "
                                                  u"current runtime until the router is restarted."_s));
            QCOMPARE(labelsNotPlain(&sheet), QStringList());
            QCOMPARE(sheet.confirmationField()->placeholderText(), name);
            QCOMPARE(sheet.nameChip()->accessibleName(), name);
            // The name is no keyboard shortcut.
            QCOMPARE(sheet.nameChip()->shortcut(), QKeySequence());
        }

        // The login-approval panel.
        {
            const KorvaneLoginPrompt prompt{QUuid::createUuid(), u"work"_s, name, name, u"tsnet"_s, u"/state"_s,
                                            QUrl(u"https://login.tailscale.com/a/1"_s)};
            KorvaneLoginApprovalContent card(prompt, {}, {});
            const QStringList texts = shownTexts(&card);
            QVERIFY(texts.contains(name));
            QVERIFY(texts.contains(u"Open the Tailscale login for "_s + name + u" and approve it in the correct tailnet."_s));
            QCOMPARE(labelsNotPlain(&card), QStringList());
        }
    }

    void everyViewDrawsControlsWrittenOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("override") << u"Lab \u202Eevil.exe\u202C"_s << u"Lab <U+202E>evil.exe<U+202C>"_s;
        QTest::newRow("left-to-right override") << u"a\u202Db"_s << u"a<U+202D>b"_s;
        QTest::newRow("embeddings") << u"\u202Aone\u202B two\u202C"_s << u"<U+202A>one<U+202B> two<U+202C>"_s;
        QTest::newRow("isolates") << u"\u2066a\u2069 \u2067b\u2069 \u2068c\u2069"_s
                                  << u"<U+2066>a<U+2069> <U+2067>b<U+2069> <U+2068>c<U+2069>"_s;
        QTest::newRow("marks") << u"x\u200Fy\u200Ez\u061C"_s << u"x<U+200F>y<U+200E>z<U+061C>"_s;
        QTest::newRow("bell") << u"Lab\u0007"_s << u"Lab<U+0007>"_s;
        QTest::newRow("other C0 controls") << u"a\u0000b\tc\nd\u001B"_s << u"a<U+0000>b<U+0009>c<U+000A>d<U+001B>"_s;
        QTest::newRow("delete and C1 controls") << u"a\u007Fb\u0085c\u009B"_s << u"a<U+007F>b<U+0085>c<U+009B>"_s;
        QTest::newRow("Hebrew") << u"\u05DE\u05E2\u05D1\u05D3\u05D4"_s << u"\u05DE\u05E2\u05D1\u05D3\u05D4"_s;
        QTest::newRow("Arabic") << u"\u0645\u062E\u062A\u0628\u0631"_s << u"\u0645\u062E\u062A\u0628\u0631"_s;
        QTest::newRow("line and paragraph separators") << u"Two\u2028lines\u2029here"_s
                                                       << u"Two<U+2028>lines<U+2029>here"_s;
        QTest::newRow("zero-width space and joiners") << u"Home\u200B lab\u200C\u200Dx"_s
                                                      << u"Home<U+200B> lab<U+200C><U+200D>x"_s;
        QTest::newRow("word joiner, byte order mark, soft hyphen")
            << u"\uFEFFHome\u2060lab\u00ADx"_s << u"<U+FEFF>Home<U+2060>lab<U+00AD>x"_s;
        QTest::newRow("tags") << u"Lab\U000E0041\U000E007F"_s << u"Lab<U+E0041><U+E007F>"_s;
        QTest::newRow("lone surrogate") << withLoneSurrogate(u"Home"_s, 0xD800, u" lab"_s) << u"Home<U+D800> lab"_s;
        QTest::newRow("emoji") << u"Lab \U0001F600"_s << u"Lab \U0001F600"_s;
        QTest::newRow("Hangul filler") << u"work\u3164"_s << u"work<U+3164>"_s;
        QTest::newRow("other Hangul fillers") << u"\u115F\u1160work\uFFA0"_s << u"<U+115F><U+1160>work<U+FFA0>"_s;
        QTest::newRow("combining grapheme joiner") << u"wo\u034Frk"_s << u"wo<U+034F>rk"_s;
        QTest::newRow("selectors after letters") << u"work\uFE0F lab\U000E0100"_s << u"work<U+FE0F> lab<U+E0100>"_s;
        QTest::newRow("emoji and ideograph with their selectors")
            << u"Lab \u2764\uFE0F \u845B\U000E0100"_s << u"Lab \u2764\uFE0F \u845B\U000E0100"_s;
    }

    void everyViewDrawsControlsWrittenOut()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        KorvaneStoreFakes::Harness harness;
        harness.build();
        KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s);
        tunnel.profile = u"work"_s;
        tunnel.displayName = name;
        const KorvaneProfile profile = tsnetProfile(u"work"_s, name);
        harness.api->serveOnline({profile}, {tunnel}, {publicationNamed(u"shown"_s, name), publicationNamed(name, QString())});
        QCoro::waitFor(harness.store->refresh());
        KorvaneStore& store = *harness.store;
        QWidget window;
        window.resize(1400, 900);
        window.show();

        // Where a view draws the name: the name written out (whole, or shortened where the view
        // has no room for it), nothing of it hidden.
        const auto check = [&](QWidget* view, const char* what, int times = 1) {
            view->resize(qMax(view->width(), 1200), qMax(view->height(), view->sizeHint().height()));
            view->show();
            QCoreApplication::processEvents();
            const QString drawn = drawnBy(view);
            QVERIFY2(shownTimes(drawn, shown) >= times, qPrintable(QString::fromLatin1(what) + u" drew: "_s + drawn));
            QVERIFY2(hiddenCharacters(drawn).isEmpty(), qPrintable(QString::fromLatin1(what) + u": "_s
                                                                   + hiddenCharacters(drawn)));
        };
#define CHECK_DRAWN(...)                                                                                             \
    do {                                                                                                             \
        check(__VA_ARGS__);                                                                                          \
        if (QTest::currentTestFailed())                                                                              \
            return;                                                                                                  \
    } while (false)

        // The popover's rows.
        {
            KorvaneActiveProfileRow row(profile, &window);
            CHECK_DRAWN(&row, "popover profile row");
            KorvaneMenuTunnelRow tunnelRow(tunnel, KorvaneLook::Role::primary, [](bool) { }, [] { }, &window);
            CHECK_DRAWN(&tunnelRow, "popover tunnel row");
            KorvaneMenuPublicationRow publicationRow(
                publicationNamed(u"shown"_s, name), KorvaneLook::Role::primary, true, [](bool) { },
                []() -> QCoro::Task<> { co_return; }, &window);
            CHECK_DRAWN(&publicationRow, "popover publication row");
        }

        // The settings window's profile column and the profile selector, closed and open.
        {
            KorvaneProfileColumn column(&window);
            column.setProfiles({profile});
            CHECK_DRAWN(&column, "profile column");
            KorvaneProfileSelector selector({profile}, u"work"_s, &window);
            CHECK_DRAWN(&selector, "profile selector");
            selector.openList();
            QTRY_VERIFY(selector.isOpen());
            CHECK_DRAWN(selector.listWindow(), "profile selector's list");
            selector.closeList();
        }

        // The Tunnels and Publications pages: the group heading and the rows.
        {
            KorvaneTunnelsPageView page(&store, &window);
            QTRY_VERIFY(page.row(u"db"_s));
            CHECK_DRAWN(&page, "tunnels page", 2);
        }
        {
            KorvanePublicationsPageView page(store, &window);
            QCoreApplication::processEvents();
            // The heading and both rows.
            page.resize(1200, 900);
            page.show();
            QTRY_VERIFY2(shownTimes(drawnBy(&page), shown) >= 3, qPrintable(drawnBy(&page)));
            CHECK_DRAWN(&page, "publications page", 3);

            // A question names it as it is drawn.
            page.askToDelete(u"shown"_s);
            QMessageBox* box = page.deleteDialog();
            QVERIFY(box);
            CHECK_DRAWN(box, "publication's delete question");
            box->reject();
        }

        // The editor of a publication with that name keeps it as it is, to edit.
        for (const KorvanePublication& publication : store.publications()) {
            if (publication.name != name)
                continue;
            KorvanePublicationEditorSheet sheet(store, KorvanePublicationDraft(publication), {}, {}, &window);
            auto* field = qobject_cast<QLineEdit*>(
                sheet.findChild<KorvaneFormField*>(u"publicationEditor.name"_s)->editor());
            QVERIFY(field);
            QCOMPARE(field->text(), name);
        }

        // The sheets that name it.
        {
            KorvaneMakeReachableSheet sheet(name, KorvanePublicationPolicyHint{}, {}, &window);
            CHECK_DRAWN(&sheet, "make-reachable sheet");
        }
        {
            KorvaneDeleteProfileConfirmationModalView sheet(store, profile, [] { }, &window);
            CHECK_DRAWN(&sheet, "delete-profile sheet");
            // A profile named so: the chip with the name to type draws it too.
            KorvaneDeleteProfileConfirmationModalView named(store, tsnetProfile(name, name), [] { }, &window);
            CHECK_DRAWN(&named, "delete-profile sheet's name chip", 2);
        }
        {
            const KorvaneLoginPrompt prompt{QUuid::createUuid(), u"work"_s, name, u"lab-node"_s, u"tsnet"_s,
                                            u"/state"_s, QUrl(u"https://login.tailscale.com/a/1"_s)};
            KorvaneLoginApprovalContent card(prompt, {}, {}, &window);
            CHECK_DRAWN(&card, "login-approval panel", 2);
        }

        // The health bar's banner names it when the service gave no sentence of its own.
        for (const char* state : {"NeedsLogin", "Stopped"}) {
            KorvaneProfile down = profile;
            down.status = KorvaneProfileStatus{false, QString::fromLatin1(state), {}, {}, {}};
            KorvaneProfileHealthBar bar(store, &window);
            bar.setProfile(down);
            CHECK_DRAWN(&bar, state);
        }

        // The connection test's banner names it while the test runs, in the URL made of the
        // profile's hostname too, and so does the report's sentence, which names the profile and
        // the host as the service's report does.
        {
            KorvaneProfile testable = profile;
            testable.hostname = name;
            testable.suffixes = {u"example.ts.net"_s};
            KorvanePathReport report;
            report.profile = name;
            report.host = name + u".example.ts.net"_s;
            report.routeMatched = true;
            report.status = KorvanePathProfileStatus{false, u"Stopped"_s, std::nullopt};
            harness.api->diagnoseEndpoint.result = report;
            harness.api->diagnoseEndpoint.hold = true;
            KorvaneProfileHealthBar bar(store, &window);
            bar.setProfile(testable);
            bar.show();
            store.testProfileConnection(testable);
            QTRY_VERIFY(bar.bannerView()->isVisible());
            CHECK_DRAWN(&bar, "connection test's banner", 2);
            harness.api->diagnoseEndpoint.hold = false;
            harness.api->diagnoseEndpoint.release();
            QTRY_VERIFY(!store.testingProfileName());
            QCoreApplication::processEvents();
            CHECK_DRAWN(&bar, "connection test's report", 3);
        }

        // The diagnostics page's report names the profile in its verdict and its rows.
        {
            KorvanePathReport report;
            report.profile = name;
            report.target = u"https://lab.example.ts.net"_s;
            report.host = u"lab.example.ts.net"_s;
            report.routeMatched = true;
            KorvaneDiagnosticResultView result(report, &window);
            CHECK_DRAWN(&result, "diagnostic report", 2);
        }

        // The Logs page: its profile filter, closed on the profile and open, and a row that
        // quotes the name (from the history file, which may hold any character), with the
        // profile's chip.
        {
            KorvaneRuntimeLogEntry quoted;
            quoted.id = QUuid::createUuid();
            quoted.timestamp = QDateTime::currentDateTimeUtc();
            quoted.profileName = u"work"_s;
            quoted.message = u"[GUI] profile renamed to "_s + name;
            harness.log->stored = {quoted};
            QCoro::waitFor(store.activityLog().prepare());
            KorvaneActivityLogView logs(store, &window);
            logs.setSelectedProfileName(u"work"_s);
            CHECK_DRAWN(&logs, "logs page's profile filter, chip and row", 3);
            auto* filter = logs.findChild<QComboBox*>(u"logs.filter"_s);
            QVERIFY(filter);
            filter->showPopup();
            QTRY_VERIFY(filter->view()->isVisible());
            CHECK_DRAWN(filter->view(), "logs page's profile list");
            filter->hidePopup();
        }

        // A notification names it as the views draw it.
        {
            KorvaneTunnel failed = tunnel;
            failed.state = u"error"_s;
            QCOMPARE(KorvaneFailureNotifications::newTunnelFailures({tunnel}, {failed}), QStringList{shown});
        }
    }

    // A name in a right-to-left script starts where a left-to-right name starts, in every row
    // that shows one: the pages and the profile column draw it so, and so do the popover's rows.
    void rightToLeftNamesStartWhereTheRowsTextsStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Hebrew") << u"\u05E2\u05D1\u05D5\u05D3\u05D4"_s;
        QTest::newRow("Arabic") << u"\u0627\u0644\u0639\u0645\u0644"_s;
    }

    void rightToLeftNamesStartWhereTheRowsTextsStart()
    {
        QFETCH(QString, name);
        KorvaneStoreFakes::Harness harness;
        harness.build();
        QWidget window;
        window.resize(1400, 900);
        window.show();
        // Where the row draws `shown`: the left end of the text item that holds it.
        const auto startOf = [](QWidget* view, const QString& shown) -> std::optional<qreal> {
            view->resize(qMax(view->width(), 420), qMax(view->height(), view->sizeHint().height()));
            view->show();
            QCoreApplication::processEvents();
            DrawnTexts texts(view->size());
            view->render(&texts);
            for (const DrawnTexts::Item& item : texts.items()) {
                if (item.text.contains(shown))
                    return item.position.x();
            }
            return std::nullopt;
        };
        const QString latin = u"Lab"_s;
        using Make = std::function<QWidget*(const QString&)>;
        const QList<std::pair<const char*, Make>> rows = {
            {"popover profile row",
             [&](const QString& shown) { return new KorvaneActiveProfileRow(tsnetProfile(u"work"_s, shown), &window); }},
            {"popover tunnel row",
             [&](const QString& shown) {
                 KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s);
                 tunnel.profile = u"work"_s;
                 tunnel.displayName = shown;
                 return new KorvaneMenuTunnelRow(tunnel, KorvaneLook::Role::primary, [](bool) { }, [] { }, &window);
             }},
            {"popover publication row",
             [&](const QString& shown) {
                 return new KorvaneMenuPublicationRow(publicationNamed(u"docs"_s, shown), KorvaneLook::Role::primary,
                                                      true, [](bool) { }, []() -> QCoro::Task<> { co_return; },
                                                      &window);
             }},
            {"profile column",
             [&](const QString& shown) {
                 auto* column = new KorvaneProfileColumn(&window);
                 column->setProfiles({tsnetProfile(u"work"_s, shown)});
                 return column;
             }},
        };
        for (const auto& [what, make] : rows) {
            std::unique_ptr<QWidget> latinRow(make(latin));
            std::unique_ptr<QWidget> rightToLeftRow(make(name));
            const std::optional<qreal> expected = startOf(latinRow.get(), latin);
            const std::optional<qreal> start = startOf(rightToLeftRow.get(), name);
            QVERIFY2(expected && start, what);
            QVERIFY2(qAbs(*start - *expected) <= 1,
                     qPrintable(u"%1: the name starts at %2, a left-to-right one at %3"_s.arg(QString::fromLatin1(what))
                                    .arg(*start)
                                    .arg(*expected)));
        }
    }

    // On a right-to-left desktop, a name with such characters is still laid out left to right,
    // so that it reads as written out; its last "<U+…>" is not turned to the front.
    void namesWithControlsReadLeftToRight_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("override") << u"Lab \u202Eevil.exe\u202C"_s << u"Lab <U+202E>evil.exe<U+202C>"_s;
        QTest::newRow("isolates") << u"\u2067b\u2069"_s << u"<U+2067>b<U+2069>"_s;
        QTest::newRow("bell") << u"Lab\u0007"_s << u"Lab<U+0007>"_s;
        QTest::newRow("Hebrew, then an override") << u"\u05D0\u05D1 \u202Eab"_s << u"\u05D0\u05D1 <U+202E>ab"_s;
        QTest::newRow("Hebrew, then a zero-width space") << u"\u05D0\u05D1\u200B ab"_s << u"\u05D0\u05D1<U+200B> ab"_s;
        QTest::newRow("tags") << u"ab\U000E0041"_s << u"ab<U+E0041>"_s;
        QTest::newRow("Hebrew, then a Hangul filler") << u"\u05D0\u05D1\u3164 ab"_s << u"\u05D0\u05D1<U+3164> ab"_s;
    }

    void namesWithControlsReadLeftToRight()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        struct RightToLeft {
            RightToLeft() { QGuiApplication::setLayoutDirection(Qt::RightToLeft); }
            ~RightToLeft() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
        } rightToLeft;
        KorvaneStoreFakes::Harness harness;
        harness.build();
        KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s);
        tunnel.profile = u"work"_s;
        tunnel.displayName = name;
        const KorvaneProfile profile = tsnetProfile(u"work"_s, name);
        harness.api->serveOnline({profile}, {tunnel}, {});
        QCoro::waitFor(harness.store->refresh());
        QWidget window;
        window.resize(1400, 900);
        window.show();

        const auto check = [&](QWidget* view, const char* what, int times = 1) {
            view->resize(qMax(view->width(), 1200), qMax(view->height(), view->sizeHint().height()));
            view->show();
            QCoreApplication::processEvents();
            const QString drawn = drawnLeftToRight(view);
            QVERIFY2(shownTimes(drawn, shown) >= times, qPrintable(QString::fromLatin1(what) + u" drew: "_s + drawn));
        };

        KorvaneMenuTunnelRow tunnelRow(tunnel, KorvaneLook::Role::primary, [](bool) { }, [] { }, &window);
        CHECK_DRAWN(&tunnelRow, "popover tunnel row");
        KorvaneProfileColumn column(&window);
        column.setProfiles({profile});
        CHECK_DRAWN(&column, "profile column");
        KorvaneProfileSelector selector({profile}, u"work"_s, &window);
        CHECK_DRAWN(&selector, "profile selector");
        KorvaneTunnelsPageView page(harness.store.get(), &window);
        QTRY_VERIFY(page.row(u"db"_s));
        CHECK_DRAWN(&page, "tunnels page", 2);

        // The health bar's own sentence starts with the name.
        KorvaneProfile down = profile;
        down.status = KorvaneProfileStatus{false, u"NeedsLogin"_s, {}, {}, {}};
        KorvaneProfileHealthBar bar(*harness.store, &window);
        bar.setProfile(down);
        CHECK_DRAWN(&bar, "health bar's banner");

        KorvaneActivityLogView logs(*harness.store, &window);
        logs.setSelectedProfileName(u"work"_s);
        logs.show();
        auto* filter = logs.findChild<QComboBox*>(u"logs.filter"_s);
        QVERIFY(filter);
        QTRY_COMPARE(filter->currentIndex(), 1);
        CHECK_DRAWN(filter, "logs page's profile filter");
        filter->showPopup();
        QTRY_VERIFY(filter->view()->isVisible());
        CHECK_DRAWN(filter->view(), "logs page's profile list");
        filter->hidePopup();
    }
#undef CHECK_DRAWN
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneNamesShownAsWritten)
#include "tst_KorvaneNamesShownAsWritten.moc"
