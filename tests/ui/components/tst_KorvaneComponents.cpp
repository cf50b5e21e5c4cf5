/*
 * Builds small display and input widgets and panel windows, feeds them palettes, clicks and keys,
 * and reads back their texts, signals, geometry and rendered pixels. Tables filled by the _data
 * slots run row by row through the slot of the same name, while helpers above the class prepare
 * the indicator's inputs and turn a widget into a picture. The tests share the application
 * palette, set to light before the first of them, and widgets without a parent take their colours
 * from it. Expected colours are largely computed from the look's palettes instead of being written
 * out. The URL opener's hooks are shared as well, so the test that replaces them also clears them.
 */
#include "KorvaneContrast.h"
#include "KorvaneDocLink.h"
#include "KorvaneFooterButton.h"
#include "KorvaneFormField.h"
#include "KorvaneGlassPanel.h"
#include "KorvaneHealthMetric.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePanel.h"
#include "KorvanePlainText.h"
#include "KorvaneReportRow.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneSegmentButton.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneUrlOpener.h"
#include "KorvaneWarningBanner.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Inputs = KorvaneRuntimeStateIndicator::Inputs;
using Content = KorvaneRuntimeStateIndicator::Content;
// Makes the type known to Qt's meta-type system, so that indicator_data() can use it as a table
// column. The macro has to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(KorvaneRuntimeStateIndicator::Inputs)

namespace {

// Two texts that differ from the indicator's built-in ones ("Stopped", "Listening", "Error"), so a
// check can tell a help text taken from the caller's vocabulary from one the indicator made
// itself.
const KorvaneRuntimeStateIndicator::Vocabulary words{u"Starting help"_s, u"Blocked help"_s};

// The defaults describe a quiet runtime: no error, no connections, reachable. The vocabulary is
// not set here; the row helper in indicator_data() adds it, and a new caller that expects the help
// texts for starting or blocked has to do the same.
Inputs in(bool disabled, const QString& state, const QString& lastError = {}, int activeConns = 0,
           bool unreachable = false)
{
    Inputs inputs;
    inputs.disabled = disabled;
    inputs.state = state;
    inputs.lastError = lastError;
    inputs.activeConns = activeConns;
    inputs.unreachable = unreachable;
    return inputs;
}

// Renders a widget without showing it. The size is the hint raised to at least 200 × 60, each side
// by itself: a hint of 24 × 80 gives 200 × 80. The transparent fill leaves alpha 0 wherever
// nothing paints, and the fixed format lets two results be compared as whole images.
QImage grab(QWidget& widget)
{
    widget.resize(widget.sizeHint().expandedTo(QSize(200, 60)));
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

} // namespace

// Each private slot is one test, and QTest runs them in the order they are declared. A slot ending
// in _data runs first and fills a table; the test then runs once per row. QFETCH looks a column up
// by the variable's name, so the names there and in addColumn() must stay the same.
class tst_KorvaneComponents : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. Tests such as indicator() compute their expected colours
    // from the light palette while the widget under test inherits the application's, so a desktop
    // with a dark theme would fail them without this.
    void initTestCase() { QApplication::setPalette(KorvaneLook::lightPalette()); }

    // The sample holds both a tag and an ampersand, because Qt can interpret either: labels may
    // detect rich text, and buttons read a single ampersand as a mnemonic.
    void textFromOutsideIsPlain()
    {
        const QString markup = u"<b>x</b> & y"_s;
        KorvaneStatusBadge badge(markup, KorvaneStatusBadge::Kind::error);
        QCOMPARE(badge.textFormat(), Qt::PlainText);
        QCOMPARE(badge.text(), markup);

        // Link title and address are both given, since link() is null when one is missing and the
        // check below goes through the pointer.
        KorvaneWarningBanner banner(markup, markup, markup, QUrl(u"https://korvane.example"_s));
        QCOMPARE(banner.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(banner.titleLabel()->text(), markup);
        QCOMPARE(banner.textLabel()->text(), markup);
        QCOMPARE(banner.link()->title(), markup);

        KorvaneReportRow row(markup, markup);
        QCOMPARE(row.label()->textFormat(), Qt::PlainText);
        QCOMPARE(row.value()->textFormat(), Qt::PlainText);
        // Compared through fullText(), because the text on display may be shortened in the middle.
        QCOMPARE(row.value()->fullText(), markup);

        // The values stand in the order of the fields: enabled, listening, the markup as last
        // error, no connections, reachable. A listening runtime with an error uses that error as
        // its help text, which is how the markup reaches the tooltip.
        KorvaneRuntimeStateIndicator indicator({false, u"listening"_s, markup, 0, false, words});
        // A tooltip has no text format to set, and Qt guesses whether it is rich text. Plain text
        // therefore has to arrive escaped, so that the tag is shown as characters and not applied.
        QCOMPARE(indicator.toolTip(), Qt::convertFromPlainText(markup, Qt::WhiteSpaceNormal));
        QVERIFY(!indicator.toolTip().contains(u"<b>"_s));

        // The shown text doubles the ampersand so that the button draws one instead of underlining
        // the next character. The accessible name is read out and not drawn, so it keeps the
        // single one.
        KorvaneFooterButton footer(u"Copy & Paste"_s, u"doc.on.doc"_s);
        QCOMPARE(footer.text(), u"Copy && Paste"_s);
        QCOMPARE(footer.accessibleName(), u"Copy & Paste"_s);
    }

    void badgeColourFollowsItsKindAndTheAppearance_data()
    {
        // Both enums travel as int, so neither needs a meta-type declaration; the test casts them
        // back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("role");
        QTest::newRow("ok") << int(KorvaneStatusBadge::Kind::ok) << int(KorvaneLook::Role::green);
        QTest::newRow("warning") << int(KorvaneStatusBadge::Kind::warning) << int(KorvaneLook::Role::orange);
        QTest::newRow("offline") << int(KorvaneStatusBadge::Kind::offline) << int(KorvaneLook::Role::secondary);
        QTest::newRow("error") << int(KorvaneStatusBadge::Kind::error) << int(KorvaneLook::Role::red);
    }

    void badgeColourFollowsItsKindAndTheAppearance()
    {
        QFETCH(int, kind);
        QFETCH(int, role);
        QWidget host;
        host.setPalette(KorvaneLook::lightPalette());
        auto* badge = new KorvaneStatusBadge(u"Online"_s, KorvaneStatusBadge::Kind(kind), &host);
        const auto light = KorvaneLook::colors(KorvaneLook::lightPalette());
        QCOMPARE(badge->textColor(), KorvaneLook::color(light, KorvaneLook::Role(role)));
        // Only the parent's palette changes. The badge has to notice the inherited change and work
        // out its colour again; one computed only at construction would still be the light shade
        // here.
        host.setPalette(KorvaneLook::darkPalette());
        const auto dark = KorvaneLook::colors(KorvaneLook::darkPalette());
        QCOMPARE(badge->textColor(), KorvaneLook::color(dark, KorvaneLook::Role(role)));
    }

    // A question box is drawn in the application's appearance, as the panels are, whatever
    // palette the desktop's theme gives message boxes and labels of their own; it follows a
    // change of appearance while it is open; and it is wide enough for its title as the desktop
    // shows it, the application's name after it.
    void questionFollowsTheApplicationAppearance()
    {
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        // The application goes dark while the message box classes below are given light palettes.
        // With the two opposed, a box or label that follows its class palette shows the wrong
        // colour and is caught.
        QApplication::setPalette(KorvaneLook::darkPalette());
        // A theme's own palettes for the kinds of widget a message box is made of.
        for (const char* kind : {"QMessageBox", "QMessageBoxLabel", "QLabel", "QDialog"})
            QApplication::setPalette(KorvaneLook::lightPalette(), kind);
        QMessageBox* box = KorvanePlainText::question(&parent, u"test.question"_s, u"Discard your changes?"_s,
                                                      u"The edits to work have not been saved, and quitting now "
                                                      u"loses them."_s);
        box->addButton(u"Discard"_s, QMessageBox::DestructiveRole);
        box->addButton(u"Keep Editing"_s, QMessageBox::RejectRole);
        // open() returns at once, unlike exec(), so the test can inspect the box and switch the
        // appearance while it is on screen.
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box));

        const auto expectLook = [box](const QPalette& application) {
            const KorvaneLook::Colors look = KorvaneLook::colors(application);
            QCOMPARE(box->palette().color(QPalette::Window), look.windowBackground);
            // Labels with a pixmap, such as the box's icon, and labels without text show no words,
            // so their text colour is not checked.
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->pixmap().isNull() && !label->text().isEmpty())
                    QCOMPARE(label->palette().color(QPalette::WindowText), look.primary);
            }
        };
        expectLook(KorvaneLook::darkPalette());
        // Setting a palette without a class name also overrides the class palettes set above. It
        // is the switch under test and at the same time restores the light appearance that later
        // tests start from.
        QApplication::setPalette(KorvaneLook::lightPalette());
        expectLook(KorvaneLook::lightPalette());

        // The title bar's text: the title, then the application's name.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const QString shownTitle = box->windowTitle() + u" \u2014 "_s + QGuiApplication::applicationDisplayName();
        // The box has to be at least 100 pixels wider than the measured title: a title 300 wide
        // asks for a box of 400 or more. On failure the message prints the actual width.
        QVERIFY2(box->width() >= QFontMetrics(titleFont).horizontalAdvance(shownTitle) + 100,
                 qPrintable(QString::number(box->width())));
        box->reject();
    }

    // The light window background is fixed to white whatever the palette's Window colour is, while
    // the dark one is taken from the palette.
    void windowBackgroundIsWhiteInLightAndTheWindowColourInDark()
    {
        QCOMPARE(KorvaneLook::colors(KorvaneLook::lightPalette()).windowBackground, QColor(Qt::white));
        QCOMPARE(KorvaneLook::colors(KorvaneLook::darkPalette()).windowBackground,
                 KorvaneLook::darkPalette().color(QPalette::Window));
        QVERIFY(!KorvaneLook::isDark(KorvaneLook::lightPalette()));
        QVERIFY(KorvaneLook::isDark(KorvaneLook::darkPalette()));
        const auto look = KorvaneLook::colors(KorvaneLook::lightPalette());
        // rgb() leaves the alpha out, so this compares the hue alone; the opacity is checked next,
        // with a tolerance because alpha is stored in finite steps.
        QCOMPARE(look.accentFill.rgb(), QColor(239, 123, 51).rgb());
        QVERIFY(qAbs(look.accentFill.alphaF() - 0.12) < 0.01);
    }

    // The rows fix which input wins. The disabled flag decides the dot's colour before the state
    // does; blocked still keeps its own content and help when disabled. While listening, an error
    // or an unreachable runtime comes before the connection count, and an unknown state falls back
    // to "Stopped".
    void indicator_data()
    {
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<int>("content");
        QTest::addColumn<QString>("dot"); // a role name, or "disabled"
        QTest::addColumn<QString>("help");
        // Takes the inputs by value so that it can add the shared vocabulary to its own copy,
        // which saves repeating it in each row.
        const auto row = [](const char* name, Inputs inputs, Content content, const QString& dot, const QString& help) {
            inputs.vocabulary = words;
            QTest::newRow(name) << inputs << int(content) << dot << help;
        };
        row("disabled and starting", in(true, u"starting"_s), Content::dot, u"disabled"_s, u"Stopped"_s);
        // The one row whose content is neither dot nor spinner: being disabled changes the colour
        // that dotColor() returns but does not hide the blocked state.
        row("disabled and blocked", in(true, u"blocked"_s), Content::blocked, u"disabled"_s, u"Blocked help"_s);
        // While starting, the error is passed over: the help text comes from the vocabulary, not
        // from "boom".
        row("starting with an error", in(false, u"starting"_s, u"boom"_s), Content::spinner, u"secondary"_s,
            u"Starting help"_s);
        row("listening with an error", in(false, u"listening"_s, u"boom"_s), Content::dot, u"orange"_s, u"boom"_s);
        // Three connections are given on purpose, to show that the unreachable text replaces the
        // count.
        row("listening unreachable", in(false, u"listening"_s, {}, 3, true), Content::dot, u"orange"_s,
            u"Unreachable — the tailnet's access policy lets no device connect"_s);
        row("listening, none", in(false, u"listening"_s), Content::dot, u"green"_s, u"Listening"_s);
        row("listening, one", in(false, u"listening"_s, {}, 1), Content::dot, u"green"_s,
            u"Listening — 1 active connection"_s);
        row("listening, two", in(false, u"listening"_s, {}, 2), Content::dot, u"green"_s,
            u"Listening — 2 active connections"_s);
        // A negative count reads the same as zero, without "-4 active connections" in the text.
        row("listening, negative", in(false, u"listening"_s, {}, -4), Content::dot, u"green"_s, u"Listening"_s);
        row("error without text", in(false, u"error"_s), Content::dot, u"red"_s, u"Error"_s);
        row("error with text", in(false, u"error"_s, u"bind failed"_s), Content::dot, u"red"_s, u"bind failed"_s);
        // States are matched with their case, so a capital letter makes this an unknown state,
        // treated like the empty one below.
        row("capital Listening", in(false, u"Listening"_s), Content::dot, u"secondary"_s, u"Stopped"_s);
        row("empty state", in(false, {}), Content::dot, u"secondary"_s, u"Stopped"_s);
    }

    // Checks the three static functions first, which need no widget, and then that a widget built
    // from the same inputs draws what they say.
    void indicator()
    {
        QFETCH(Inputs, inputs);
        QFETCH(int, content);
        QFETCH(QString, dot);
        QFETCH(QString, help);
        QCOMPARE(int(KorvaneRuntimeStateIndicator::content(inputs)), content);
        QCOMPARE(KorvaneRuntimeStateIndicator::helpText(inputs), help);
        const auto look = KorvaneLook::colors(KorvaneLook::lightPalette());
        // Turns the row's role name into a colour. "disabled" stands for the secondary colour at
        // half opacity, and a name that matches no branch, as "secondary" does, ends at the plain
        // secondary colour.
        const QColor expected = dot == u"disabled" ? KorvaneLook::withOpacity(look.secondary, 0.5)
            : dot == u"orange"                     ? look.orange
            : dot == u"green"                      ? look.green
            : dot == u"red"                        ? look.red
                                                   : look.secondary;
        // Checked for spinner and blocked rows too, although the pixel check further down is
        // limited to rows whose content is a dot.
        QCOMPARE(KorvaneRuntimeStateIndicator::dotColor(inputs, look), expected);

        // The widget draws the dot's colour in its centre.
        KorvaneRuntimeStateIndicator indicator(inputs);
        QCOMPARE(indicator.size(), QSize(16, 16));
        if (Content(content) == Content::dot) {
            QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground keeps the window colour out of the
            // picture. Otherwise the half-transparent disabled dot would be blended with it and
            // could not equal the expected colour.
            indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // Compared as 8-bit rgba values, the precision the image stores; QColor itself can
            // hold finer steps.
            QCOMPARE(image.pixelColor(8, 8).rgba(), expected.rgba());
        }
    }

    void formField()
    {
        // An empty subtitle creates no label at all, and without a prompt of its own the field
        // uses its title as the placeholder. The prompted field below shows that a given prompt
        // wins.
        KorvaneFormField noSubtitle(u"Name"_s, {}, {});
        QVERIFY(!noSubtitle.subtitleLabel());
        QVERIFY(!noSubtitle.findChild<KorvaneLabel*>(QString(), Qt::FindDirectChildrenOnly)->text().isEmpty());
        QCOMPARE(noSubtitle.placeholderText(), u"Name"_s);
        KorvaneFormField prompted(u"Name"_s, u"Shown in menus"_s, {}, u"tailnet1"_s);
        QCOMPARE(prompted.placeholderText(), u"tailnet1"_s);
        QVERIFY(prompted.subtitleLabel());

        // The suffix field always has its subtitle.
        KorvaneSuffixTokenField suffixes(u"DNS suffixes"_s, {}, {});
        QVERIFY(suffixes.subtitleLabel());
        QVERIFY(suffixes.editor()->placeholderText().contains(u", ."_s));

        // Typing is reported; setting the same text writes nothing (the cursor stays).
        QSignalSpy edited(&noSubtitle, &KorvaneFormField::textEdited);
        // A field is single-line unless told otherwise, and its editor is then a QLineEdit; the
        // cursor checks below depend on that.
        auto* line = qobject_cast<QLineEdit*>(noSubtitle.editor());
        QVERIFY(line);
        QTest::keyClicks(line, u"ab"_s);
        QCOMPARE(edited.size(), 2);
        line->setCursorPosition(1);
        // Writing to a QLineEdit moves its cursor to the end, here to 2. A cursor still at 1 shows
        // that equal text was recognised and not written, which matters when an owner echoes each
        // edit back.
        noSubtitle.setText(u"ab"_s);
        QCOMPARE(line->cursorPosition(), 1);
        // This time the text does change, yet the count stays at 2: textEdited reports typing and
        // not values set by the program, so an owner's own write does not come back to it as an
        // edit.
        noSubtitle.setText(u"abc"_s);
        QCOMPARE(edited.size(), 2);
    }

    // The desktop's palettes give placeholders a faint colour (as the look's own light and dark
    // palettes do); every field draws its hint readable on its background all the same, and
    // follows a switch of appearance while keeping every other colour inherited.
    void placeholderIsReadableInBothAppearances_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("single-line field") << u"single"_s;
        QTest::newRow("multi-line field") << u"multi"_s;
        QTest::newRow("suffix field") << u"suffixes"_s;
    }

    void placeholderIsReadableInBothAppearances()
    {
        QFETCH(QString, kind);
        QWidget host;
        host.setPalette(KorvaneLook::lightPalette());
        auto* layout = new QVBoxLayout(&host);
        QWidget* editor = nullptr;
        if (kind == u"suffixes") {
            auto* field = new KorvaneSuffixTokenField(u"DNS suffixes"_s, {}, {}, &host);
            layout->addWidget(field);
            editor = field->editor();
        } else {
            // The fifth argument chooses the single-line editor; false gives the growing
            // multi-line one.
            auto* field = new KorvaneFormField(u"Name"_s, {}, {}, u"prod-db"_s, kind == u"single", &host);
            layout->addWidget(field);
            editor = field->editor();
        }
        // Light comes twice: the first pass repeats the palette the host already has, and the last
        // shows that nothing chosen for the dark appearance stays behind.
        for (const bool dark : {false, true, false}) {
            const QPalette appearance = dark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette();
            host.setPalette(appearance);
            const QPalette shown = editor->palette();
            // Base and text have to equal the host's colours. An editor that set a whole palette
            // of its own to fix the placeholder would stop inheriting and keep the old colours
            // after the switch.
            QCOMPARE(shown.color(QPalette::Base), appearance.color(QPalette::Base));
            QCOMPARE(shown.color(QPalette::Text), appearance.color(QPalette::Text));
            const QColor base = shown.color(QPalette::Base);
            // The placeholder colour may be translucent, so it is first laid over the field's
            // background; the contrast is then measured between the colours as they are seen.
            const qreal contrast = KorvaneContrast::ratio(KorvaneContrast::over(shown.color(QPalette::PlaceholderText), base), base);
            QVERIFY2(contrast >= 3.0, qPrintable(u"%1: %2:1"_s.arg(dark ? u"dark"_s : u"light"_s).arg(contrast)));
        }
    }

    // The chosen segment of a chooser is told from the others at a glance, in both appearances,
    // also when its owner checked it with the signals blocked; the others look alike.
    void chosenSegmentStandsOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void chosenSegmentStandsOut()
    {
        QFETCH(bool, dark);
        QWidget row;
        row.setPalette(dark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette());
        auto* layout = new QHBoxLayout(&row);
        layout->setSpacing(0);
        QButtonGroup group;
        QList<KorvaneSegmentButton*> segments;
        for (const QString& title : {u"SSH agent"_s, u"Private key"_s, u"Password"_s}) {
            auto* segment = new KorvaneSegmentButton(title, &row);
            group.addButton(segment);
            layout->addWidget(segment);
            segments.append(segment);
        }
        row.resize(420, 40);
        {
            // Blocks the toggled signal during the change, so the segment has to take its look
            // from its checked state and not from a handler. The inner scope ends the blocking
            // before the click further down.
            const QSignalBlocker quiet(segments[1]);
            segments[1]->setChecked(true);
        }
        // Reads the fill from a picture of the segment, so the check covers what is really
        // painted, not a palette entry.
        const auto fill = [](QWidget* segment) { return KorvaneContrast::dominant(segment->grab().toImage()); };
        const auto expectChosen = [&](int chosen) {
            for (int other = 0; other < segments.size(); ++other) {
                if (other == chosen)
                    continue;
                // The chosen segment needs at least 2:1 against each of the others; the message
                // names the pair that failed.
                const qreal contrast = KorvaneContrast::ratio(fill(segments[chosen]), fill(segments[other]));
                QVERIFY2(contrast >= 2.0, qPrintable(u"segment %1 against %2: %3:1"_s.arg(chosen).arg(other).arg(contrast)));
            }
        };
        expectChosen(1);
        QCOMPARE(fill(segments[0]), fill(segments[2]));
        // A real click this time, with signals on. The button group is exclusive, so segment 1
        // loses its check, and the comparison of 0 with 1 shows that it has fully gone back to the
        // unchosen look.
        segments[2]->click();
        expectChosen(2);
        QCOMPARE(fill(segments[0]), fill(segments[1]));
    }

    // A disabled filled button's title is fainter than an enabled one's, in both appearances; in the
    // dark one it stays readable, at least as a disabled push button's text (2:1 on its face).
    void disabledFilledButtonTitleIsFainter_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<qreal>("disabledOpacity");
        // Prominent buttons and chosen segments share the accent colour and differ only in the
        // opacity used when disabled, 0.45 against 0.5; destructive rows swap the accent for red.
        QTest::newRow("light prominent") << false << false << 0.45;
        QTest::newRow("light destructive") << false << true << 0.45;
        QTest::newRow("light chosen segment") << false << false << 0.5;
        QTest::newRow("dark prominent") << true << false << 0.45;
        QTest::newRow("dark destructive") << true << true << 0.45;
        QTest::newRow("dark chosen segment") << true << false << 0.5;
    }

    void disabledFilledButtonTitleIsFainter()
    {
        QFETCH(bool, dark);
        QFETCH(bool, destructive);
        QFETCH(qreal, disabledOpacity);
        const KorvaneLook::Colors colors = KorvaneLook::colors(dark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette());
        const QColor strong = destructive ? colors.red : KorvaneLook::accentOrange();
        // The title's contrast on the face, both as they show on the window.
        const auto titleContrast = [&](bool enabled) {
            QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
            image.fill(colors.windowBackground);
            QPainter painter(&image);
            // Paints the face and gets back the fill and ink colours it used. Contrast is computed
            // from these and not from pixels, so no title has to be drawn.
            const auto face = KorvaneLook::paintFilledButtonFace(painter, QRectF(image.rect()), 5, strong, enabled, false,
                                                                 disabledOpacity, dark);
            // Order matters: the fill is laid over the window first, then the ink over that
            // result, since either may be translucent when the button is disabled.
            const QColor fill = KorvaneContrast::over(face.fill, colors.windowBackground);
            return KorvaneContrast::ratio(KorvaneContrast::over(face.ink, fill), fill);
        };
        const qreal enabled = titleContrast(true);
        const qreal disabled = titleContrast(false);
        QVERIFY2(disabled < enabled, qPrintable(u"disabled %1:1, enabled %2:1"_s.arg(disabled).arg(enabled)));
        if (dark)
            QVERIFY2(disabled >= 2.0, qPrintable(u"disabled %1:1"_s.arg(disabled)));
    }

    // At 200 pixels wide the repeated route has to wrap. Each copy has 12 characters, so the three
    // texts are 48, 480 and 960 long: some growth, the limit, and well past the limit.
    void multiLineFieldGrowsToThreeLines()
    {
        KorvaneFormField field(u"Routes"_s, {}, {}, std::nullopt, false);
        field.resize(200, 200);
        field.show();
        auto* editor = qobject_cast<KorvaneGrowingTextEdit*>(field.editor());
        QVERIFY(editor);
        QTRY_COMPARE(editor->visibleLines(), 1);
        const int oneLine = editor->height();
        field.setText(QString(u"10.0.0.0/8, "_s).repeated(4));
        // Asks for two lines or more, not an exact number, because where the text wraps depends on
        // the font.
        QTRY_VERIFY(editor->visibleLines() >= 2);
        QVERIFY(editor->height() > oneLine);
        field.setText(QString(u"10.0.0.0/8, "_s).repeated(40));
        QTRY_COMPARE(editor->visibleLines(), 3);
        const int threeLines = editor->height();
        field.setText(QString(u"10.0.0.0/8, "_s).repeated(80));
        // The height is expected to stay the same, so there is no change to wait for; the short
        // wait gives a late resize the chance to happen before the check.
        QTest::qWait(10);
        QCOMPARE(editor->height(), threeLines);
        // Return never puts a line break into the value.
        QSignalSpy submitted(&field, &KorvaneFormField::submitted);
        // Return is reported once as submitted, as in a single-line field, even though the editor
        // is a text edit that would normally start a new line.
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(submitted.size(), 1);
        QVERIFY(!field.text().contains(u'\n'));
    }

    void warningBannerShowsALinkOnlyWithTitleAndURL()
    {
        // First a link title without an address, then an address without a title: neither gives a
        // link. Each temporary banner lives until its statement ends, long enough for the pointer
        // to be tested.
        QVERIFY(!KorvaneWarningBanner(std::nullopt, u"text"_s, u"Read more"_s, std::nullopt).link());
        QVERIFY(!KorvaneWarningBanner(std::nullopt, u"text"_s, std::nullopt, QUrl(u"https://x.example"_s)).link());
        QVERIFY(!KorvaneWarningBanner(std::nullopt, u"text"_s).titleLabel());
        KorvaneWarningBanner banner(u"Title"_s, u"text"_s, u"Read more"_s, QUrl(u"https://x.example/doc"_s));
        QVERIFY(banner.link());
        QCOMPARE(banner.link()->url(), QUrl(u"https://x.example/doc"_s));
    }

    void linksOpenOnlyCheckedURLs()
    {
        QList<QUrl> opened;
        QStringList logged;
        // Collects the addresses instead of handing them to the desktop, so the clicks below start
        // no browser.
        KorvaneUrlOpener::setLauncher([&opened](const QUrl& url) {
            opened.append(url);
            return true;
        });
        KorvaneUrlOpener::setLogSink([&logged](const QString& line) { logged.append(line); });
        KorvaneDocLink good(u"Docs"_s, QUrl(u"https://korvane.example/docs"_s));
        QCOMPARE(good.toolTip(), Qt::convertFromPlainText(u"https://korvane.example/docs"_s, Qt::WhiteSpaceNormal));
        good.click();
        // The banner does create a link for a file address; it is the click that gets refused. The
        // refusal leaves one log line and never reaches the launcher.
        KorvaneWarningBanner banner(std::nullopt, u"text"_s, u"Open"_s, QUrl(u"file:///etc/passwd"_s));
        banner.link()->click();
        // Both hooks hold references to local lists, so they have to be removed before this
        // function returns. Clearing them ahead of the last two checks matters because a failed
        // QCOMPARE returns at once.
        KorvaneUrlOpener::setLauncher({});
        KorvaneUrlOpener::setLogSink({});
        QCOMPARE(opened, QList<QUrl>{QUrl(u"https://korvane.example/docs"_s)});
        QCOMPARE(logged.size(), 1);
    }

    void switchAsksAndShowsWhatItIsGiven()
    {
        KorvaneSwitch toggle(KorvaneLook::Role::green);
        toggle.show();
        QSignalSpy asked(&toggle, &KorvaneSwitch::toggleRequested);
        // The click asks for the opposite of the checked state but moves nothing: the switch stays
        // off until its owner calls setChecked(). The point lies on the leading side, so pressing
        // there asks to turn on as well.
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 11));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toBool(), true);
        QVERIFY(!toggle.isChecked());
        QCOMPARE(toggle.knobPosition(), 0.0);
        // A second click asks again for the same value: nothing moved in between.
        QTest::keyClick(&toggle, Qt::Key_Space);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().first().toBool(), true);

        // The owner answers the click: the knob slides to the trailing end.
        toggle.setChecked(true);
        // Because this change answers a request, it is animated, and right after the call the knob
        // cannot have arrived yet.
        QVERIFY(toggle.knobPosition() < 1.0);
        QTRY_COMPARE(toggle.knobPosition(), 1.0);
        // The switch is 38 × 22 and the knob 18 wide with a margin of 2: 18 + 18 + 2 = 38 at the
        // trailing end. At the leading end it starts at x = 2, so it travels 16 pixels.
        QCOMPARE(toggle.knobRect(), QRectF(18, 2, 18, 18));
        // A change from outside moves it at once.
        toggle.setChecked(false);
        // The earlier requests have been answered, so this counts as a change from outside and the
        // position is already final on the next line.
        QCOMPARE(toggle.knobPosition(), 0.0);
        QCOMPARE(toggle.knobRect(), QRectF(2, 2, 18, 18));

        // On: the track is the on colour; off: the primary colour at 18 %.
        toggle.setChecked(true);
        QImage on(38, 22, QImage::Format_ARGB32_Premultiplied);
        on.fill(Qt::transparent);
        toggle.render(&on, QPoint(), QRegion(), QWidget::DrawChildren);
        // At x = 8 the track is uncovered, since the knob now spans 18 to 36. The picture can be
        // taken without waiting because no click came before this change.
        QCOMPARE(on.pixelColor(8, 11), KorvaneLook::colors(toggle.palette()).green);
        toggle.setChecked(false);
        QImage off(38, 22, QImage::Format_ARGB32_Premultiplied);
        off.fill(Qt::transparent);
        toggle.render(&off, QPoint(), QRegion(), QWidget::DrawChildren);
        // x = 30 is clear of the knob, which spans 2 to 20. The primary colour has an opacity of
        // 0.85 of its own, so at 18 % the track comes to 0.85 × 0.18 = 0.153.
        QVERIFY(qAbs(off.pixelColor(30, 11).alphaF() - 0.85 * 0.18) < 0.02);
    }

    // Owners answer a click in different ways: at once from within toggleRequested() (as the
    // editor rows and the settings page do), later (after a round trip through a store), or not
    // at all. Whatever they do, the knob ends where the checked state says, by mouse or by Space.
    void switchKnobFollowsItsOwnersAnswer_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("bySpace");
        QTest::addColumn<bool>("accepts");
        // Four kinds of owner with two kinds of input make eight rows. The accepts column says
        // whether the switch should end in the requested state or stay off.
        for (const bool bySpace : {false, true}) {
            const char* input = bySpace ? "space" : "mouse";
            QTest::addRow("answers inside the click, %s", input) << u"inside"_s << bySpace << true;
            QTest::addRow("answers later, %s", input) << u"later"_s << bySpace << true;
            QTest::addRow("refuses silently, %s", input) << u"silent"_s << bySpace << false;
            QTest::addRow("refuses inside the click, %s", input) << u"insideRefusal"_s << bySpace << false;
        }
    }

    void switchKnobFollowsItsOwnersAnswer()
    {
        QFETCH(QString, owner);
        QFETCH(bool, bySpace);
        QFETCH(bool, accepts);
        KorvaneSwitch toggle(KorvaneLook::Role::green);
        toggle.show();
        // Plays the owner. "silent" matches no branch and so does nothing. "insideRefusal" sets
        // the state the switch already has, an answer without a change. "later" answers from a
        // zero timer, which fires only once the event loop runs again.
        connect(&toggle, &KorvaneSwitch::toggleRequested, &toggle, [&toggle, owner](bool on) {
            if (owner == u"inside"_s)
                toggle.setChecked(on);
            else if (owner == u"insideRefusal"_s)
                toggle.setChecked(!on);
            else if (owner == u"later"_s)
                QTimer::singleShot(0, &toggle, [&toggle, on] { toggle.setChecked(on); });
        });
        const auto flip = [&toggle, bySpace] {
            if (bySpace) {
                toggle.setFocus();
                QTest::keyClick(&toggle, Qt::Key_Space);
            } else {
                QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 11));
            }
        };
        // The knob's centre is white; the other end shows the track.
        const auto knobAtTrailingEnd = [&toggle] {
            // Samples the centres of the two resting places: 18 + 9 = 27 and 2 + 9 = 11. The
            // result is 1 for trailing and 0 for leading; -1 means that neither or both are white,
            // as with a knob drawn somewhere else, and matches no expected value.
            QImage image(38, 22, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            toggle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const bool trailingWhite = image.pixelColor(27, 11) == QColor(Qt::white);
            const bool leadingWhite = image.pixelColor(11, 11) == QColor(Qt::white);
            return trailingWhite && !leadingWhite ? 1 : leadingWhite && !trailingWhite ? 0 : -1;
        };

        for (const bool wanted : {true, false}) {
            flip();
            // Owners that accept give on in the first round and off in the second; with the others
            // the switch stays off.
            const bool expected = accepts ? wanted : false;
            // An answer given within the click slides the knob: it has not arrived yet.
            if (owner == u"inside"_s)
                QCOMPARE(toggle.knobPosition(), wanted ? 0.0 : 1.0);
            // Waiting also runs the event loop, which the "later" owner needs for its answer. The
            // checked state comes first because the knob only follows it.
            QTRY_COMPARE_WITH_TIMEOUT(toggle.isChecked(), expected, korvaneTestWait(5000));
            QTRY_COMPARE_WITH_TIMEOUT(toggle.knobPosition(), expected ? 1.0 : 0.0, korvaneTestWait(5000));
            QCOMPARE(knobAtTrailingEnd(), expected ? 1 : 0);
            // A refused switch is still off, so a second round would ask for on again and not for
            // the off that the loop expects.
            if (!accepts)
                break;
        }
    }

    void glassPanelLooksTheSameForEveryTint()
    {
        KorvaneGlassPanel plain(12, {}, false, new QWidget);
        KorvaneGlassPanel tinted(12, Qt::red, true, new QWidget);
        // Whole pictures are compared, so a tint or flag that changed a single pixel would show.
        // Both widgets are grabbed at a common minimum size.
        QCOMPARE(grab(plain), grab(tinted));
        // Square corners still get the 1-pixel outline.
        KorvaneGlassPanel square(0, {}, false, new QWidget);
        const QImage image = grab(square);
        QVERIFY(image.pixelColor(0, 0).alpha() > 0);
        // (100, 30) is the middle of a 200 × 60 picture, away from the outline, where only the
        // panel's fill should show.
        QCOMPARE(image.pixelColor(100, 30), KorvaneLook::colors(square.palette()).controlBackground);
    }

    void reportValueIsShortenedInTheMiddle()
    {
        const QFont font = KorvaneLook::font(KorvaneLook::TextStyle::caption);
        const QString longValue = u"start-"_s + QString(u"x"_s).repeated(400) + u"-end"_s;
        // The limits are 200 pixels and 2 lines. The value has 6 + 400 + 4 = 410 characters, far
        // too many, so the middle has to give way while both marked ends survive. A text that fits
        // comes back unchanged.
        const QString shown = KorvaneMiddleElidedLabel::elided(longValue, font, 200, 2);
        QVERIFY(shown.startsWith(u"start-"_s));
        QVERIFY(shown.endsWith(u"-end"_s));
        QVERIFY(shown.contains(u"…"_s));
        QCOMPARE(KorvaneMiddleElidedLabel::elided(u"short"_s, font, 200, 2), u"short"_s);
        KorvaneReportRow row(u"Route"_s, longValue);
        QVERIFY(row.minimumHeight() >= 32);
        QVERIFY(row.value()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void healthMetricKeepsOneLine()
    {
        KorvaneHealthMetric metric(u"clock"_s, u"Last checked"_s, QString(u"long "_s).repeated(40),
                                   KorvaneLook::Role::secondary);
        metric.resize(160, 40);
        metric.show();
        // The value is 200 characters long in a widget 160 pixels wide. It is shortened at its
        // end, and only once the layout has given the label its width, hence the wait; plainText()
        // still returns the whole value.
        QTRY_VERIFY(metric.valueLabel()->text().endsWith(u"…"_s));
        QVERIFY(!metric.valueLabel()->wordWrap());
        QCOMPARE(metric.valueLabel()->plainText(), QString(u"long "_s).repeated(40));
    }

    void footerButtonKeepsItsHeight()
    {
        KorvaneFooterButton button(QString(u"Long title "_s).repeated(6), u"globe"_s);
        QVERIFY(button.sizeHint().height() >= 30);
        // The long title may be squeezed in width but not in height, so a narrow footer shortens
        // the button sideways and its row stays as tall as before.
        QCOMPARE(button.minimumSizeHint().height(), button.sizeHint().height());
        QVERIFY(button.minimumSizeHint().width() < button.sizeHint().width());
    }

    // A panel fits its content, deletes itself on close (so a presenter's pointer forgets it)
    // and reports its closing once, whichever road closes it.
    void panelFitsContentAndForgetsItselfOnClose()
    {
        // The panel deletes itself, so the test holds it by QPointer, which turns null at that
        // moment, and never deletes it.
        QPointer<KorvanePanel> panel = new KorvanePanel(u"Quit Korvane"_s);
        QVERIFY(panel->windowFlags().testFlag(Qt::Tool));
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        auto* content = new QWidget;
        content->setFixedSize(320, 140);
        panel->setContent(content);
        QSignalSpy closing(panel.data(), &KorvanePanel::closing);
        panel->present();
        QVERIFY(panel->isVisible());
        // The same size as the content: the panel adds no margin around it.
        QCOMPARE(panel->size(), QSize(320, 140));

        // Closing only schedules the deletion, so the panel still exists for the second call,
        // which must not report again. It goes away when the event loop runs, which is what the
        // last check waits for.
        panel->close();
        panel->close();
        QCOMPARE(closing.count(), 1);
        QTRY_VERIFY(panel.isNull());
    }

    // A panel shown takes the keyboard to its first control; the area around its content (which
    // scrolls only on a small screen) is no Tab stop of its own.
    void panelStartsOnItsFirstControl()
    {
        QPointer<KorvanePanel> panel = new KorvanePanel(u"Restart router"_s);
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        auto* later = new QPushButton(u"Next Restart"_s);
        auto* now = new QPushButton(u"Restart Now"_s);
        row->addWidget(later);
        row->addWidget(now);
        panel->setContent(content);
        panel->present();
        // Keyboard focus is given only within the active window, so the focus checks have to wait
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTRY_COMPARE(QApplication::focusWidget(), later);
        QTest::keyClick(later, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), now);
        // Tab on the last button comes straight back to the first, which shows that nothing else
        // in the panel takes part in the Tab order.
        QTest::keyClick(now, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), later);
        panel->close();
        QTRY_VERIFY(panel.isNull());
    }

    // A panel called again (its presenter's present(), bringForward()) leaves the minimised state.
    void panelCalledAgainLeavesMinimised()
    {
        QPointer<KorvanePanel> panel = new KorvanePanel(u"Diagnose route"_s);
        panel->setContent(new QPushButton(u"Close"_s));
        panel->present();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // Adds the minimised flag to the present state, leaving other flags as they are. The
        // window system answers such requests in its own time, so both changes of state are waited
        // for.
        panel->setWindowState(panel->windowState() | Qt::WindowMinimized);
        QTRY_VERIFY(panel->isMinimized());
        panel->bringForward();
        QTRY_VERIFY(!panel->isMinimized());
        QVERIFY(panel->isVisible());
        panel->close();
        QTRY_VERIFY(panel.isNull());
    }

    void panelKeepsAFixedSize()
    {
        QPointer<KorvanePanel> panel = new KorvanePanel(u"Diagnose route"_s);
        // Set before the content arrives, and it has to outlast it: with a minimum of only 200 ×
        // 100, a panel that fitted itself to its content would come out smaller.
        panel->setFixedPanelSize(QSize(860, 600));
        auto* content = new QWidget;
        content->setMinimumSize(200, 100);
        panel->setContent(content);
        panel->present();
        QCOMPARE(panel->size(), QSize(860, 600));
        panel->close();
        QTRY_VERIFY(panel.isNull());
    }
};

// The class is declared in a source file, so its generated meta-object code is included below,
// after the full declaration it refers to.
KORVANE_WIDGET_TEST_MAIN(tst_KorvaneComponents)
#include "tst_KorvaneComponents.moc"
