// The shared components in their fixture states.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneBrandMark.h"
#include "KorvaneDocLink.h"
#include "KorvaneFooterButton.h"
#include "KorvaneFormField.h"
#include "KorvaneGlassPanel.h"
#include "KorvaneHealthMetric.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneMenuBarImage.h"
#include "KorvaneReportRow.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneSwitch.h"
#include "KorvaneSymbolView.h"
#include "KorvaneSymbols.h"
#include "KorvaneServiceErrorBanner.h"
#include "KorvaneWarningBanner.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneGallery::add;
using Role = KorvaneLook::Role;
using Style = KorvaneLook::TextStyle;

namespace {

// Stacks the widgets from top to bottom in a new, parentless box. The layout makes the box their
// parent, so whoever owns the box owns the children too.
QWidget* column(const QList<QWidget*>& children, int spacing = 12)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    // Zero margins let rows and columns nest without padding building up at each level.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* child : children)
        layout->addWidget(child);
    return box;
}

// Lines the widgets up from left to right, with the same ownership as column(). Each is centred
// vertically, so pieces of unequal height share a middle line.
QWidget* row(const QList<QWidget*>& children, int spacing = 12)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* child : children)
        layout->addWidget(child, 0, Qt::AlignVCenter);
    // The stretch takes up spare width at the right end. Without it the layout would spread that
    // width among the children and pull them apart.
    layout->addStretch(1);
    return box;
}

QWidget* caption(const QString& text) { return new KorvaneLabel(text, Style::caption, Role::secondary); }

// Shows images drawn by the menu-bar code at their own size.
class ImageStrip : public QWidget {
public:
    // Works out the strip's size once, from the images it will hold for good: the widths plus a
    // gap of 10 after each one, the last included, and the tallest height. Two images 22 wide give
    // 2 × (22 + 10) = 64. An empty list gives a strip of size 0 × 0.
    explicit ImageStrip(QList<QImage> images) : m_images(std::move(images))
    {
        int width = 0;
        int height = 0;
        for (const auto& image : m_images) {
            // Sizes are in device-independent units, so an image of 44 pixels with a ratio of 2
            // counts as 22. The rounding and the gap must match the step in paintEvent, or the
            // last images would be cut off.
            width += qCeil(image.deviceIndependentSize().width()) + 10;
            height = qMax(height, qCeil(image.deviceIndependentSize().height()));
        }
        // The class has no size hint of its own, so a layout could squeeze it to nothing if the
        // size were not fixed.
        setFixedSize(width, height);
    }

protected:
    // Walks through the images with the same step that the constructor summed up.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        qreal x = 0;
        for (const auto& image : m_images) {
            const QSizeF size = image.deviceIndependentSize();
            // Aligns the images at the bottom: one 18 high in a strip 48 high is drawn at y = 30.
            painter.drawImage(QPointF(x, height() - size.height()), image);
            x += qCeil(size.width()) + 10;
        }
    }

private:
    QList<QImage> m_images;
};

// Each add() call passes a component path, a state name, a size and a factory that builds a new
// widget. The factories read the application palette when they run, not at registration, so the
// colours follow the palette in force at that moment.
void registerBrand()
{
    add({u"components/brand-mark"_s, u"square"_s, {128, 128}, [] {
             // The first two colours are the brand's own and ignore the palette; the third is the
             // palette's primary text colour, so that part changes between light and dark.
             return new KorvaneBrandMark(KorvaneBrandMark::accentOrange(), KorvaneBrandMark::liveGreen(),
                                         KorvaneLook::colors(QApplication::palette()).primary);
         }});
    add({u"components/brand-mark"_s, u"wide-area"_s, {200, 100}, [] {
             return new KorvaneBrandMark(KorvaneBrandMark::accentOrange(), KorvaneBrandMark::liveGreen(),
                                         KorvaneLook::colors(QApplication::palette()).primary);
         }});
    add({u"components/app-logo"_s, u"sizes"_s, {}, [] {
             // The last logo has size 0, which shows how the row copes with a logo that takes no
             // room.
             return row({new KorvaneAppLogo(64), new KorvaneAppLogo(32), new KorvaneAppLogo(18), new KorvaneAppLogo(0)});
         }});
    add({u"components/wordmark"_s, u"header"_s, {}, [] {
             return row({new KorvaneAppLogo(28), new KorvaneWordmark(22, QFont::Bold), new KorvaneWordmark(15, QFont::DemiBold)},
                        8);
         }});
    // Builds one row for each icon state, and a last row for the busy pulse. A state's row holds
    // its caption, the brand mark's menu-bar image, and then the tray image at each size that
    // traySizes() lists.
    add({u"components/menu-bar-image"_s, u"states"_s, {}, [] {
             QList<QWidget*> rows;
             const KorvaneTrayBar palette = KorvaneMenuBarImage::guessedBar(QApplication::palette());
             const QList<std::pair<QString, KorvaneMenuBarIcon>> states = {
                 {u"live"_s, KorvaneMenuBarIcon::live},           {u"idle"_s, KorvaneMenuBarIcon::idle},
                 {u"busy"_s, KorvaneMenuBarIcon::busy},           {u"attention"_s, KorvaneMenuBarIcon::attention},
                 {u"error"_s, KorvaneMenuBarIcon::error},
             };
             for (const auto& [name, state] : states) {
                 QList<QImage> images;
                 // This image comes straight from KorvaneBrandMark at size 18, with the template
                 // flag and the colours that KorvaneMenuBarImage picks for the state. The images
                 // after it go through KorvaneMenuBarImage::image, so both ways of drawing a state
                 // stand side by side.
                 images.append(KorvaneBrandMark::menuBarImage(
                     18, KorvaneMenuBarImage::isTemplate(state),
                     KorvaneMenuBarImage::colors(state, 1.0, palette), 2.0));
                 for (const int size : KorvaneMenuBarImage::traySizes())
                     images.append(KorvaneMenuBarImage::image(state, 1.0, palette, size, 2.0));
                 auto* label = caption(name);
                 // A fixed caption width makes the images of each row start at the same x;
                 // otherwise "attention" would push its images further right than "live".
                 label->setFixedWidth(70);
                 rows.append(row({label, new ImageStrip(images)}));
             }
             QList<QImage> pulses;
             // The second argument is the pulse, which the state rows above hold at 1.0. Here it
             // rises in four steps while state, palette and size stay the same, so the images
             // differ by the pulse alone.
             for (const double pulse : {0.35, 0.55, 0.8, 1.0})
                 pulses.append(KorvaneMenuBarImage::image(KorvaneMenuBarIcon::busy, pulse, palette, 48, 2.0));
             auto* label = caption(u"busy pulse"_s);
             label->setFixedWidth(70);
             rows.append(row({label, new ImageStrip(pulses)}));
             return column(rows, 10);
         }});
    // The tray icon at its usual 22 pixels on a black and on a white bar: first with the bar's
    // colour a guess from the palette (outlined strokes), then as a tray that tells its colours.
    add({u"components/menu-bar-image"_s, u"on-bars"_s, {}, [] {
             QList<QWidget*> rows;
             const KorvaneTrayBar guessed = KorvaneMenuBarImage::guessedBar(QApplication::palette());
             // Each background gives one strip of ten images: five states for the guessed bar,
             // then the same five for the told one. With 22 units an image and a gap of 10, a
             // strip is 10 × 32 = 320 wide.
             for (const QColor& background : {QColor(Qt::black), QColor(Qt::white)}) {
                 // The told colour is the opposite of the background, white on black and black on
                 // white, as a tray would report it for readable icons.
                 const KorvaneTrayBar told{background == Qt::black ? QColor(Qt::white) : QColor(Qt::black), true};
                 QList<QImage> images;
                 for (const KorvaneTrayBar& bar : {guessed, told}) {
                     for (const auto state : {KorvaneMenuBarIcon::live, KorvaneMenuBarIcon::idle, KorvaneMenuBarIcon::busy,
                                              KorvaneMenuBarIcon::attention, KorvaneMenuBarIcon::error}) {
                         // 88 pixels are 22 units at a ratio of 4, the same size and scale that
                         // are asked of the icon below. The three numbers have to change together.
                         QImage onBar(88, 88, QImage::Format_ARGB32_Premultiplied);
                         // Set before painting, so that the painter works in 22 × 22 units and
                         // ImageStrip later lays the image out at that size and not at 88.
                         onBar.setDevicePixelRatio(4);
                         onBar.fill(background);
                         QPainter painter(&onBar);
                         painter.drawImage(QPointF(0, 0), KorvaneMenuBarImage::image(state, 1.0, bar, 22, 4));
                         // Ends the painting before the image is copied into the list, so the copy
                         // is taken of a finished image with no active painter on it.
                         painter.end();
                         images.append(onBar);
                     }
                 }
                 rows.append(new ImageStrip(images));
             }
             return column(rows, 10);
         }});
}

// Registers the shared look (colours and text styles), the glass panel and the table of symbols.
void registerLook()
{
    add({u"components/look"_s, u"colors-and-text"_s, {}, [] {
             const auto look = KorvaneLook::colors(QApplication::palette());
             QList<QWidget*> swatches;
             // The names are written by hand beside the values, so a colour added to the look
             // needs its own entry here to show up. The last one, "live", does not depend on the
             // palette: liveGreen() takes none.
             for (const auto& [name, color] : QList<std::pair<QString, QColor>>{
                      {u"primary"_s, look.primary},
                      {u"secondary"_s, look.secondary},
                      {u"green"_s, look.green},
                      {u"orange"_s, look.orange},
                      {u"red"_s, look.red},
                      {u"accent"_s, look.accent},
                      {u"accentFill"_s, look.accentFill},
                      {u"borderGray"_s, look.borderGray},
                      {u"controlBg"_s, look.controlBackground},
                      {u"live"_s, KorvaneLook::liveGreen()},
                  }) {
                 auto* swatch = new QLabel;
                 QPixmap pixmap(28, 28);
                 pixmap.fill(color);
                 swatch->setPixmap(pixmap);
                 // Puts the name close under its swatch, so that the pair reads as one item in the
                 // wider row.
                 swatches.append(column({swatch, caption(name)}, 2));
             }
             // The swatches form the first line; the text samples are appended below it.
             QList<QWidget*> lines = {row(swatches, 6)};
             // Each sample starts with the name of the style it is set in, and the rest of the
             // sentence is the same throughout, so differences in size and weight are easy to
             // compare.
             for (const auto& [name, style] : QList<std::pair<QString, Style>>{
                      {u"title2"_s, Style::title2},
                      {u"title3"_s, Style::title3},
                      {u"headline"_s, Style::headline},
                      {u"body"_s, Style::body},
                      {u"subheadline"_s, Style::subheadline},
                      {u"caption"_s, Style::caption},
                      {u"caption2"_s, Style::caption2},
                      {u"modal title"_s, Style::modalTitle},
                      {u"modal section"_s, Style::modalSection},
                      {u"modal body"_s, Style::modalBody},
                      {u"modal label"_s, Style::modalLabel},
                  })
                 lines.append(new KorvaneLabel(name + u" — Korvane routes 127.0.0.1:43200"_s, style));
             return column(lines, 6);
         }});
    add({u"components/glass-panel"_s, u"content"_s, {360, 0}, [] {
             auto* content = column({new KorvaneLabel(u"Profiles"_s, Style::headline),
                                     new KorvaneLabel(u"Content pads itself inside the panel."_s, Style::caption,
                                                      Role::secondary)},
                                    4);
             // column() has set its margins to zero and the panel is expected to add none, so the
             // content gets its padding here. Without this line the text would touch the panel's
             // edge.
             content->layout()->setContentsMargins(14, 14, 14, 14);
             // The contrasting case: square corners, a red tint and the flag set to true, where
             // the other panel has a radius of 14, no tint and false.
             auto* square = new KorvaneGlassPanel(0, Qt::red, true,
                                                  new KorvaneLabel(u"Corner radius 0"_s, Style::caption, Role::secondary));
             // A lone label has no layout to carry the padding, so the margins are set on the
             // content widget itself.
             square->content()->setContentsMargins(14, 10, 14, 10);
             return column({new KorvaneGlassPanel(14, {}, false, content), square});
         }});
    // Lays out the symbol names in up to three blocks, each made of a symbol column and a name
    // column. The names come from KorvaneSymbols, so a new symbol appears here without a change to
    // this code.
    add({u"components/symbols"_s, u"table"_s, {}, [] {
             auto* grid = new QWidget;
             auto* layout = new QGridLayout(grid);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->setHorizontalSpacing(10);
             layout->setVerticalSpacing(4);
             const QStringList names = KorvaneSymbols::names();
             // Divides by three and rounds up: 7 names give (7 + 2) / 3 = 3 rows. With no names
             // this is 0, but the loop that divides by it then does not run.
             const int rows = (names.size() + 2) / 3;
             for (int i = 0; i < names.size(); ++i) {
                 // Fills each block downwards before moving to the next. With 7 names in 3 rows,
                 // index 4 lands in row 1 of the second block, at grid column 2, and index 6 in
                 // row 0 of the third, at column 4. The factor 2 leaves room for the name next to
                 // each symbol.
                 const int r = i % rows;
                 const int c = (i / rows) * 2;
                 layout->addWidget(new KorvaneSymbolView(names[i], 15, Role::primary, QSize(22, 22)), r, c);
                 layout->addWidget(new KorvaneLabel(names[i], Style::caption2, Role::secondary), r, c + 1);
             }
             return grid;
         }});
}

// Registers the input fields and the link and button pieces.
void registerFields()
{
    add({u"components/form-field"_s, u"single-line"_s, {360, 0}, [] {
             // The three fields go from full to bare: the first has a help text and a third
             // argument, the second leaves both empty but fills the fourth, and the last has
             // nothing but its title.
             return column({new KorvaneFormField(u"Display name"_s, u"Shown in the menu and the settings."_s,
                                                 u"Work tailnet"_s),
                            new KorvaneFormField(u"Router host name"_s, {}, {}, u"korvane-router"_s),
                            new KorvaneFormField(u"Name"_s, {}, {})},
                           14);
         }});
    add({u"components/form-field"_s, u"multi-line"_s, {360, 0}, [] {
             // The closing false separates these from the single-line fields above, which leave
             // that argument at its default; nullopt is there just to reach it. One field is empty
             // and the other holds ten ranges, far more than fits on one line at this width, so
             // both ends of the growth are shown.
             return column(
                 {new KorvaneFormField(u"Subnet routes"_s, u"One or more CIDR ranges, separated by commas."_s, {},
                                       std::nullopt, false),
                  new KorvaneFormField(u"Subnet routes"_s, u"Grows to three lines, then scrolls."_s,
                                       u"10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 100.64.0.0/10, fd7a:115c:a1e0::/48, "
                                       u"10.20.30.0/24, 10.40.0.0/16, 10.50.0.0/16, 10.60.0.0/16, 10.70.0.0/16"_s,
                                       std::nullopt, false)},
                 14);
         }});
    add({u"components/suffix-token-field"_s, u"empty"_s, {360, 0}, [] {
             // The two fields are opposites: the first has a help text and an empty third
             // argument, the second has no help text and a suffix.
             return column({new KorvaneSuffixTokenField(u"DNS suffixes"_s, u"Names under these suffixes use this profile."_s,
                                                        {}),
                            new KorvaneSuffixTokenField(u"DNS suffixes"_s, {}, u".corp.example.com"_s)},
                           14);
         }});
    add({u"components/doc-link"_s, u"plain"_s, {}, [] {
             return row({new KorvaneDocLink(u"Routing documentation"_s, QUrl(u"https://korvane.example/docs/routing"_s))});
         }});
    add({u"components/footer-button"_s, u"popover-footer"_s, {600, 0}, [] {
             auto* copy = new KorvaneFooterButton(u"Copy PAC"_s, u"doc.on.doc"_s);
             // One disabled button among enabled ones shows the difference within a single
             // picture.
             copy->setEnabled(false);
             auto* longTitle = new KorvaneFooterButton(u"A very long footer title"_s, u"globe"_s);
             // The cap is narrower than the title needs, so this button shows what happens to a
             // title that does not fit.
             longTitle->setMaximumWidth(90);
             return row({new KorvaneFooterButton(u"Open"_s, u"macwindow"_s),
                         new KorvaneFooterButton(u"Diagnose"_s, u"stethoscope"_s), copy, longTitle,
                         new KorvaneFooterButton(u"Quit"_s, u"power"_s)},
                        10);
         }});
}

// Registers the badge kinds and the runtime state indicator.
void registerStatus()
{
    add({u"components/status-badge"_s, u"kinds"_s, {}, [] {
             using Kind = KorvaneStatusBadge::Kind;
             // The last badge carries markup characters: if the text were read as rich text, the
             // tags would vanish and the x would turn bold.
             return row({new KorvaneStatusBadge(u"Online"_s, Kind::ok), new KorvaneStatusBadge(u"Needs Login"_s, Kind::warning),
                         new KorvaneStatusBadge(u"Offline"_s, Kind::offline), new KorvaneStatusBadge(u"Error"_s, Kind::error),
                         new KorvaneStatusBadge(u"<b>x</b> & y"_s, Kind::ok)});
         }});
    add({u"components/runtime-state-indicator"_s, u"states"_s, {}, [] {
             using Inputs = KorvaneRuntimeStateIndicator::Inputs;
             // Wording that the caller supplies for the starting and the blocked state. The same
             // pair goes into each case, so differences between the rows come from the other
             // inputs.
             const KorvaneRuntimeStateIndicator::Vocabulary words{u"Starting the tunnel"_s, u"Blocked by the policy"_s};
             QList<QWidget*> rows;
             // "listening" appears with a count of 2, with an error text and with the second flag
             // set, to show how each of them changes the result. "starting" appears with the first
             // flag off and on. The last entry has a capital L and nothing else set, which shows
             // how a state is treated that differs from a known one by case alone.
             for (const Inputs& inputs : QList<Inputs>{
                      {false, u"starting"_s, {}, 0, false, words},
                      {false, u"blocked"_s, {}, 0, false, words},
                      {false, u"listening"_s, {}, 2, false, words},
                      {false, u"listening"_s, u"dial tcp: refused"_s, 0, false, words},
                      {false, u"listening"_s, {}, 0, true, words},
                      {false, u"error"_s, {}, 0, false, words},
                      {true, u"starting"_s, {}, 0, false, words},
                      {false, u"Listening"_s, {}, 0, false, words},
                  }) {
                 auto* indicator = new KorvaneRuntimeStateIndicator(inputs);
                 // Writes out the state and the help text computed from the same inputs, since a
                 // help text would otherwise not be visible in a still picture. The indicator and
                 // its wording can then be compared row by row.
                 rows.append(row({indicator, caption(inputs.state + u" → "_s
                                                     + KorvaneRuntimeStateIndicator::helpText(inputs))},
                                 8));
             }
             return column(rows, 4);
         }});
}

// Registers the warning banners, which take plain arguments, and the service error banners, which
// need a store in a given state.
void registerBanners()
{
    add({u"components/warning-banner"_s, u"title-and-link"_s, {520, 0}, [] {
             return new KorvaneWarningBanner(u"Advanced settings"_s,
                                             u"Changing these settings restarts the router and drops open connections."_s,
                                             u"Read more"_s, QUrl(u"https://korvane.example/docs/router"_s));
         }});
    add({u"components/warning-banner"_s, u"long-text-no-title"_s, {420, 0}, [] {
             // Covers the optional parts together: no title, a link title without a URL, and a
             // text long enough to wrap. The tags and the ampersand in the text must appear as
             // typed.
             return new KorvaneWarningBanner(std::nullopt,
                                             u"The backend is not installed on this computer. Install it, or choose the "
                                             u"embedded backend, before you log in. <b>This</b> stays plain text & wraps "
                                             u"onto as many lines as it needs."_s,
                                             u"Link title without a URL"_s);
         }});
    // Turns a function that prepares a store into a factory for a banner on that store. The
    // function is captured by value, because the call to banner() has long returned when the
    // factory runs.
    const auto banner = [](auto configure) {
        return [configure] {
            // Each run makes its own store, so a state set for one fixture cannot show up in
            // another. It lives on the heap because the banner keeps pointing to the store after
            // the factory returns; adoptBy() then ties the fixture to the banner.
            auto* fixture = new KorvaneGalleryStore;
            // The state is set before the banner is built, so the banner finds it from the start
            // and does not depend on a later change signal.
            configure(fixture->store());
            return fixture->adoptBy(new KorvaneServiceErrorBanner(&fixture->store()));
        };
    };
    add({u"components/service-error-banner"_s, u"offline"_s, {520, 0}, banner([](KorvaneStore& store) {
             KorvaneStoreTestAccess::setServiceState(store, KorvaneServiceState::offline());
         })});
    add({u"components/service-error-banner"_s, u"error"_s, {520, 0}, banner([](KorvaneStore& store) {
             KorvaneStoreTestAccess::setServiceState(
                 store, KorvaneServiceState::error(u"The Korvane service exited unexpectedly (status 1). <i>plain</i>"_s));
         })});
    add({u"components/service-error-banner"_s, u"restarting"_s, {520, 0}, banner([](KorvaneStore& store) {
             // Offline is set here as well, so this fixture differs from the "offline" one by the
             // restarting flag alone.
             KorvaneStoreTestAccess::setServiceState(store, KorvaneServiceState::offline());
             KorvaneStoreTestAccess::setIsRestartingRouter(store, true);
         })});
}

// Registers the small pieces: switches, report rows and health metrics.
void registerSmallPieces()
{
    add({u"components/switch"_s, u"states"_s, {}, [] {
             // Builds a switch from its three varying properties. The cast gives the lambda the
             // return type QWidget*, which is what row() takes in its list.
             const auto make = [](bool on, KorvaneLook::Tint color, bool enabled) {
                 auto* toggle = new KorvaneSwitch(color);
                 toggle->setChecked(on);
                 toggle->setEnabled(enabled);
                 // Named as every view that shows a switch names it (by its row's title).
                 toggle->setAccessibleName(on ? u"Switch on"_s : u"Switch off"_s);
                 return static_cast<QWidget*>(toggle);
             };
             // On and off are shown both enabled and disabled. The third switch passes a fixed
             // colour where the others pass a role, since the tint accepts either.
             return row({make(true, Role::accent, true), make(false, Role::accent, true),
                         make(true, QColor(0, 122, 255), true), make(true, Role::green, false),
                         make(false, Role::accent, false)});
         }});
    add({u"components/report-row"_s, u"values"_s, {460, 0}, [] {
             // The values test the limits of the row: the route is one long run without spaces to
             // break at, the last label is wider than its column, and the last value contains
             // markup that must stay plain. Spacing 0 puts the rows directly against each other,
             // so any gap comes from the rows themselves.
             return column({new KorvaneReportRow(u"Target"_s, u"grafana.corp.example.com"_s),
                            new KorvaneReportRow(u"Matched by"_s, u"suffix .corp.example.com → profile work"_s),
                            new KorvaneReportRow(u"Route"_s,
                                                 u"socks5://127.0.0.1:43180/via/tailnet-work/"
                                                 u"node-0123456789abcdef0123456789abcdef/peer/"
                                                 u"100.101.102.103:443/final-hop-abcdefghijklmnopqrstuvwxyz-end"_s),
                            new KorvaneReportRow(u"A label longer than its column"_s, u"<b>plain</b> & text"_s)},
                           0);
         }});
    add({u"components/health-metric"_s, u"health-bar"_s, {560, 0}, [] {
             auto* longValue = new KorvaneHealthMetric(u"clock"_s, u"Last checked"_s,
                                                       u"A value far too long to fit on its single line"_s, Role::secondary);
             // Keeps the metric narrower than its value needs, so the picture shows how an
             // overlong value is handled on one line.
             longValue->setMaximumWidth(160);
             return row({new KorvaneHealthMetric(u"checkmark.circle"_s, u"Status"_s, u"OK"_s, Role::green),
                         new KorvaneHealthMetric(u"externaldrive"_s, u"Backend"_s, u"tsnet"_s, Role::primary),
                         new KorvaneHealthMetric(u"checkmark.circle"_s, u"Status"_s, u"Needs Login"_s, Role::orange),
                         longValue},
                        18);
         }});
}

// Gathers the groups in one function. A new group has to be called from here, because this is the
// one function handed to the registration macro below.
void registerComponents()
{
    registerBrand();
    registerLook();
    registerFields();
    registerStatus();
    registerBanners();
    registerSmallPieces();
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerComponents);
