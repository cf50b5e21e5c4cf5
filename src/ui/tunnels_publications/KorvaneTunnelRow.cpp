/*
 * Builds and paints one row of the tunnel list from a KorvaneTunnel record, and turns clicks into
 * signals or a clipboard copy. The constructor creates the controls once; after that setTunnel()
 * stores a new record and apply() pushes it into those same controls, so what the row shows
 * follows from m_tunnel and m_isRetrying together. retry() sets that flag, runs apply() and starts
 * a timer that clears it again. The symbol buttons read the palette each time they paint, but the
 * endpoint icon is made with a fixed colour, so changeEvent() has to make it anew.
 */
#include "KorvaneTunnelRow.h"

#include "KorvaneClampedLabel.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneSwitch.h"
#include "KorvaneSymbols.h"
#include "KorvaneWrappingRow.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A nominal size: paintEvent() converts it with glyphPixelSize() before it asks for a pixmap.
constexpr qreal tunnelRowSymbolPoints = 13;
// The most lines the title and the route take where the row is narrow.
constexpr int namesLines = 4;

// The "SSH" badge: caption-2 bold on a capsule in the control background, outlined in the
// separator colour.
class TunnelRowBadge final : public KorvaneLabel {
public:
    explicit TunnelRowBadge(QWidget* parent)
        : KorvaneLabel(u"SSH"_s, KorvaneLook::TextStyle::caption2, KorvaneLook::Role::primary, QFont::Bold, parent)
    {
        // The capsule is drawn over the whole rectangle, so these margins are what keeps the text
        // off its outline.
        setContentsMargins(5, 1, 5, 1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner scope ends this painter before the base class paints the text: a widget
            // can have only one active painter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
            // A 1-pixel pen is centred on its path, so half a pixel of inset keeps the whole
            // outline inside the widget. At a height of 17 the box is 16 high and the corner
            // radius 8, which makes the ends full half circles.
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(colors.separator, 1));
            painter.setBrush(colors.controlBackground);
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        }
        KorvaneLabel::paintEvent(event);
    }
};

} // namespace

// --- KorvaneTunnelRowSymbolButton --------------------------------------------------------------

KorvaneTunnelRowSymbolButton::KorvaneTunnelRowSymbolButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_spin(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not focused by a click, so the focus ring in paintEvent() does not
    // appear after a mouse press.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(turnMilliseconds);
    // Loops until stopped. The angle grows evenly, so it is 90 after 175 ms, and the jump from 360
    // back to 0 cannot be seen because both draw the same picture.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

// apply() calls this for every record it shows, so a call that changes nothing returns early and
// leaves a running turn at its present angle.
void KorvaneTunnelRowSymbolButton::setSpinning(bool spinning)
{
    if (spinning == isSpinning())
        return;
    if (spinning) {
        m_spin->start();
    } else {
        m_spin->stop();
        // Stopping leaves the last angle in place and sends no new value, so the symbol is set
        // upright and repainted by hand.
        m_angle = 0;
        update();
    }
}

// Read from the animation itself, so there is no second flag that could disagree with it.
bool KorvaneTunnelRowSymbolButton::isSpinning() const { return m_spin->state() == QAbstractAnimation::Running; }

void KorvaneTunnelRowSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    // The disabled colour is tested before the pressed one and wins over it. The pixmap is made in
    // the chosen colour on each paint, so a palette change needs no extra step here.
    QColor color = colors.secondary;
    if (!isEnabled())
        color = KorvaneLook::withOpacity(color, 0.45);
    else if (isDown())
        color = colors.primary;
    const qreal em = KorvaneSymbols::glyphPixelSize(tunnelRowSymbolPoints);
    const QPixmap glyph = KorvaneSymbols::pixmap(m_symbol, em, color, devicePixelRatioF());
    if (!glyph.isNull()) {
        // The pixmap is rendered for the screen's pixel ratio, so its size is taken in logical
        // units: 26 pixels at a ratio of 2 count as 13.
        const QSizeF size = glyph.deviceIndependentSize();
        painter.save();
        // The origin moves to the button's centre and the glyph is drawn half its size up and left
        // of it, so it turns about its own middle. The saved state is restored so that the focus
        // ring is not rotated too.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_angle);
        painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), glyph);
        painter.restore();
    }
    if (hasFocus()) {
        painter.setPen(QPen(KorvaneLook::withOpacity(colors.accent, 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}

// --- KorvaneTunnelRow --------------------------------------------------------------------------

KorvaneTunnelRow::KorvaneTunnelRow(const KorvaneTunnel& tunnel, QWidget* parent)
    : KorvaneGlassPanel(10, {}, false, nullptr, parent), m_tunnel(tunnel)
{
    // Set only here. The page keeps one row for each tunnel name, so later records for this row
    // carry the same name.
    setObjectName(u"tunnelRow:"_s + tunnel.name);
    auto* content = new QWidget(this);
    // The controls beside the names where the row has room, under them where it has not.
    auto* wrapping = new KorvaneWrappingRow(content);
    wrapping->setContentsMargins(12, 12, 12, 12);
    wrapping->setSpacing(14);
    auto* lead = new QHBoxLayout;
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(14);
    auto* controls = new QWidget(content);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // Takes the spare width, so the controls gather at the far end of their strip.
    row->addStretch(1);

    m_indicator = new KorvaneRuntimeStateIndicator(content);
    lead->addWidget(m_indicator, 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // The names wrap where the row is narrow, rather than being cut.
    auto* title = new KorvaneClampedLabel(KorvaneLook::TextStyle::body, KorvaneLook::Role::primary, namesLines, content);
    title->setFont(KorvaneLook::font(KorvaneLook::TextStyle::body, QFont::DemiBold));
    m_title = title;
    m_title->setObjectName(u"tunnelRow.title"_s);
    titleLine->addWidget(m_title, 0);
    m_badge = new TunnelRowBadge(content);
    m_badge->setObjectName(u"tunnelRow.sshBadge"_s);
    titleLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    // Takes the width the title does not need, which keeps the badge right after the title.
    titleLine->addStretch(1);
    names->addLayout(titleLine);
    m_subtitle = new KorvaneClampedLabel(KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, namesLines,
                                         content);
    m_subtitle->setObjectName(u"tunnelRow.subtitle"_s);
    names->addWidget(m_subtitle);
    m_error = new KorvaneClampedLabel(KorvaneLook::TextStyle::caption, KorvaneLook::Role::orange, 2, content);
    m_error->setObjectName(u"tunnelRow.error"_s);
    names->addWidget(m_error);
    lead->addLayout(names, 1);
    wrapping->setLead(lead);
    wrapping->setTrail(controls, Qt::AlignVCenter);
    // Beside the controls only where the title and the route read whole on their lines (up to
    // their widest).
    wrapping->setLeadWidthBeside([this, lead] {
        int title = m_title->sizeHint().width();
        // The 8 must match the spacing of the title line. isHidden() tells what apply() chose for
        // the badge even before the row is on screen, when isVisible() would still be false.
        if (!m_badge->isHidden())
            title += 8 + m_badge->sizeHint().width();
        const int route = m_subtitle->sizeHint().width();
        return m_indicator->sizeHint().width() + lead->spacing() + std::max(title, route);
    });

    m_count = new KorvaneLabel({}, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, std::nullopt, content);
    m_count->setObjectName(u"tunnelRow.count"_s);
    row->addWidget(m_count);

    m_endpoint = new QPushButton(content);
    m_endpoint->setObjectName(u"tunnelRow.endpoint"_s);
    m_endpoint->setFont(KorvaneLook::font(KorvaneLook::TextStyle::callout));
    m_endpoint->setCursor(Qt::PointingHandCursor);
    m_endpoint->setToolTip(u"Copy the local endpoint for your client"_s);
    m_endpoint->setAccessibleDescription(u"Copy the local endpoint for your client"_s);
    connect(m_endpoint, &QPushButton::clicked, this, &KorvaneTunnelRow::copyEndpoint);
    row->addWidget(m_endpoint);

    // An icon-only button: its tool tip is also its accessible name.
    const auto symbolButton = [content, row](const QString& symbol, const QString& objectName, const QString& label) {
        auto* button = new KorvaneTunnelRowSymbolButton(symbol, content);
        button->setObjectName(objectName);
        button->setToolTip(label);
        button->setAccessibleName(label);
        row->addWidget(button);
        return button;
    };

    m_retry = symbolButton(u"arrow.clockwise"_s, u"tunnelRow.retry"_s, u"Retry — restart this tunnel"_s);
    connect(m_retry, &QAbstractButton::clicked, this, &KorvaneTunnelRow::retry);

    m_switch = new KorvaneSwitch(KorvaneLook::Role::accent, content);
    m_switch->setObjectName(u"tunnelRow.switch"_s);
    connect(m_switch, &KorvaneSwitch::toggleRequested, this, &KorvaneTunnelRow::toggleRequested);
    row->addWidget(m_switch);

    m_edit = symbolButton(u"pencil"_s, u"tunnelRow.edit"_s, u"Edit tunnel"_s);
    connect(m_edit, &QAbstractButton::clicked, this, &KorvaneTunnelRow::editRequested);

    m_delete = symbolButton(u"trash"_s, u"tunnelRow.delete"_s, u"Delete tunnel"_s);
    connect(m_delete, &QAbstractButton::clicked, this, &KorvaneTunnelRow::deleteRequested);

    setContent(content);
    // Kept apart from apply() because the icon depends on the palette and not on the record.
    applyEndpointIcon();
    apply();
}

QString KorvaneTunnelRow::title(const KorvaneTunnel& tunnel)
{
    return tunnel.displayName.isEmpty() ? tunnel.name : tunnel.displayName;
}

// A count is shown only for a tunnel in the "listening" state with at least one connection: 3
// connections in another state give an empty text, and apply() then hides the label.
QString KorvaneTunnelRow::connectionCount(const KorvaneTunnel& tunnel)
{
    if (tunnel.state != "listening"_L1 || tunnel.activeConns < 1)
        return {};
    return QString::number(tunnel.activeConns) + (tunnel.activeConns == 1 ? u" conn"_s : u" conns"_s);
}

// A recorded error is enough, whatever the state: a "listening" tunnel with a last error still
// offers retry. A disabled tunnel never does, even in the "error" state.
bool KorvaneTunnelRow::showsRetry(const KorvaneTunnel& tunnel)
{
    return !tunnel.disabled && (tunnel.state == "error"_L1 || !tunnel.lastError.isEmpty());
}

// An equal record is dropped, so repeated updates from the page cost no new text or layout work.
void KorvaneTunnelRow::setTunnel(const KorvaneTunnel& tunnel)
{
    if (m_tunnel == tunnel)
        return;
    m_tunnel = tunnel;
    apply();
}

// Sets every part that depends on the record or on the retry flag, and may be run any number of
// times. A new field that the row shows has to be handled here, or it would keep the value it had
// at construction.
void KorvaneTunnelRow::apply()
{
    const KorvaneTunnel& tunnel = m_tunnel;
    // The indicator takes an int, so the count is clamped first: -1 becomes 0 and 3000000000
    // becomes 2147483647, where a plain conversion would give a wrong number.
    m_indicator->setInputs(KorvaneRuntimeStateIndicator::Inputs{tunnel.disabled, tunnel.state, tunnel.lastError,
                            int(qBound<qint64>(0, tunnel.activeConns, qint64(std::numeric_limits<int>::max()))), false,
                            {u"Starting — connecting through the profile…"_s, u"Blocked"_s}});
    KorvanePlainText::setNameText(m_title, title(tunnel));
    m_title->setToolTip(KorvanePlainText::nameToolTip(title(tunnel)));
    m_badge->setVisible(tunnel.mode == "ssh"_L1);
    const QString subtitle = korvaneTunnelSubtitle(tunnel);
    m_subtitle->setFullText(subtitle);
    // Its height at the row's width, and the row's choice to stand the controls beside the names,
    // follow the text.
    m_title->updateGeometry();
    m_error->setFullText(tunnel.lastError);
    m_error->setVisible(!tunnel.lastError.isEmpty());
    const QString count = connectionCount(tunnel);
    m_count->setPlainText(count);
    m_count->setVisible(!count.isEmpty());
    KorvanePlainText::setButtonText(m_endpoint, tunnel.listen);
    // With no endpoint the button has no text to be read out, so it gets a spoken name of its own.
    m_endpoint->setAccessibleName(tunnel.listen.isEmpty() ? u"Copy the local endpoint"_s : tunnel.listen);
    // Visibility follows the record and spinning follows the flag. A record without an error hides
    // the button even while the 1.2 s are still running.
    m_retry->setVisible(showsRetry(tunnel));
    m_retry->setEnabled(!m_isRetrying);
    m_retry->setSpinning(m_isRetrying);
    m_switch->setChecked(!tunnel.disabled);
    const QString switchHelp = tunnel.disabled ? u"Start this tunnel"_s : u"Stop this tunnel"_s;
    m_switch->setToolTip(switchHelp);
    m_switch->setAccessibleName(switchHelp);
}

void KorvaneTunnelRow::applyEndpointIcon()
{
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    m_endpoint->setIcon(KorvaneSymbols::icon(u"doc.on.doc"_s, colors.secondary));
}

// The flag is set and shown before the signal goes out, so a record that the owner passes in while
// handling it is already drawn with the spin on. A second call during the spin is ignored and asks
// for no second restart.
void KorvaneTunnelRow::retry()
{
    if (m_isRetrying)
        return;
    m_isRetrying = true;
    apply();
    emit retryRequested();
    // The row is the timer's context object, so a row deleted within the 1.2 s is not called back.
    QTimer::singleShot(retrySpinMilliseconds, this, [this] {
        m_isRetrying = false;
        apply();
    });
}

// Copies the listen value of the current record, not the text on the button.
void KorvaneTunnelRow::copyEndpoint()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(m_tunnel.listen);
}

// The base class handles the event first; only a palette change concerns the row itself.
void KorvaneTunnelRow::changeEvent(QEvent* event)
{
    KorvaneGlassPanel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyEndpointIcon();
}

#include "moc_KorvaneTunnelRow.cpp"
