/*
 * Draws the popover's top row and keeps it in step with the store. The static state() turns a
 * store into a plain State value without touching a widget, and updateFromStore() copies that
 * value into the dot, the title and the status button. A click on the button goes to
 * KorvaneStatusAction with the current store pointer; the header itself changes nothing in the
 * store. Colours are kept as roles and looked up in the palette when painting.
 */
#include "KorvaneMenuHeader.h"

#include "KorvaneBrandMark.h"
#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneStatusAction.h"
#include "KorvaneStore.h"
#include "KorvaneSymbols.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

KorvaneSymbolButton::KorvaneSymbolButton(const QString& symbol, qreal pointSize, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_pointSize(pointSize)
{
    setCursor(Qt::PointingHandCursor);
    // The button is reached with the Tab key; a mouse click does not move the keyboard focus to
    // it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KorvaneSymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void KorvaneSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto colors = KorvaneLook::colors(palette());
    // The tertiary style: the secondary grey a step lighter; dimmed further while disabled.
    QColor color = KorvaneLook::withOpacity(colors.secondary, 0.75);
    // Disabled is tested first, so a button disabled while held down is drawn dimmed and not as
    // pressed.
    if (!isEnabled())
        color = KorvaneLook::withOpacity(color, 0.4);
    else if (isDown())
        color = colors.primary;
    const qreal size = KorvaneSymbols::glyphPixelSize(m_pointSize);
    const QPixmap glyph = KorvaneSymbols::pixmap(m_symbol, size, color, devicePixelRatioF());
    // The glyph is rendered for the screen's pixel ratio, so centring needs its logical size: 26
    // device pixels at ratio 2 count as 13 and start at 5.5 in a 24 pixel wide button.
    const QSizeF glyphSize = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - glyphSize.width()) / 2, (height() - glyphSize.height()) / 2), glyph);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(KorvaneLook::withOpacity(colors.accent, 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        // The half pixel inset keeps the 1 pixel line inside the widget: at 24 × 24 it runs along
        // 0.5 and 23.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}

// The state dot: a circle in the state's colour, 8 × 8.
class KorvaneMenuHeader::Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setRole(KorvaneLook::Role role)
    {
        if (role == m_role)
            return;
        m_role = role;
        update();
    }
    // Resolved from the palette at each call, so painting and dotColor() agree even after the
    // palette has changed.
    QColor color() const { return KorvaneLook::color(KorvaneLook::colors(palette()), m_role); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    KorvaneLook::Role m_role = KorvaneLook::Role::secondary;
};

KorvaneMenuHeader::State KorvaneMenuHeader::state(const KorvaneStore& store)
{
    State state;
    const auto& service = store.serviceState();
    // The order sets the priority: a pending router restart or a starting service shows orange
    // even if the service is also online or in error. A service that matches no test gets the grey
    // secondary role.
    if (store.routerNeedsRestart() || service.kind() == KorvaneServiceState::Kind::starting)
        state.color = KorvaneLook::Role::orange;
    else if (service.isOnline())
        state.color = KorvaneLook::Role::green;
    else if (service.isError())
        state.color = KorvaneLook::Role::red;
    else
        state.color = KorvaneLook::Role::secondary;
    state.title = store.statusTitle();
    // Follows the same priority as the colour: a pending router restart decides symbol and tooltip
    // before the general restart case is looked at. Refreshing is what remains.
    if (store.routerNeedsRestart()) {
        state.symbol = u"arrow.triangle.2.circlepath"_s;
        state.toolTip = tr("Restart now to apply your changes");
    } else if (store.statusActionRestartsService()) {
        state.symbol = u"power"_s;
        state.toolTip = tr("Restart Korvane");
    } else {
        state.symbol = u"arrow.clockwise"_s;
        state.toolTip = tr("Refresh Korvane status");
    }
    // Disabled while a refresh or router restart is running, so a second click cannot start
    // another action on top of it.
    state.enabled = !store.isRefreshing() && !store.isRestartingRouter();
    return state;
}

KorvaneMenuHeader::KorvaneMenuHeader(KorvaneStore* store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(u"menuHeader"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new KorvaneAppLogo(28, this), 0, Qt::AlignVCenter);
    row->addWidget(new KorvaneWordmark(20, QFont::Bold, this), 0, Qt::AlignVCenter);
    // The row's own spacing of 12 plus these 4 makes 16, the least gap between wordmark and state
    // when the stretch after it has shrunk to nothing.
    row->addSpacing(16 - row->spacing());
    row->addStretch(1);

    auto* stateRow = new QHBoxLayout;
    stateRow->setContentsMargins(0, 0, 0, 0);
    stateRow->setSpacing(8);
    m_dot = new Dot(this);
    m_dot->setObjectName(u"menuHeader.dot"_s);
    stateRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_title = new KorvaneLabel({}, KorvaneLook::TextStyle::subheadline, KorvaneLook::Role::secondary, QFont::DemiBold,
                               this);
    m_title->setObjectName(u"menuHeader.title"_s);
    stateRow->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addLayout(stateRow);

    // Symbol and size for the start; updateFromStore() replaces the symbol with the one the state
    // asks for.
    m_button = new KorvaneSymbolButton(u"arrow.clockwise"_s, 13, this);
    m_button->setObjectName(u"menuHeader.statusButton"_s);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QAbstractButton::clicked, this, [this] { KorvaneStatusAction::start(m_store.data()); });

    updateFromStore();
}

void KorvaneMenuHeader::updateFromStore()
{
    // Without a store the dot, title and symbol keep what they last showed; just the button is
    // switched off.
    if (!m_store) {
        m_button->setEnabled(false);
        return;
    }
    const State current = state(*m_store);
    m_dot->setRole(current.color);
    m_title->setTint(current.color);
    m_title->setPlainText(current.title);
    m_button->setSymbol(current.symbol);
    m_button->setToolTip(current.toolTip);
    // The button shows a symbol and no text, so the tooltip doubles as its name for screen
    // readers.
    m_button->setAccessibleName(current.toolTip);
    m_button->setEnabled(current.enabled);
}

QColor KorvaneMenuHeader::dotColor() const
{
    return m_dot->color();
}

#include "moc_KorvaneMenuHeader.cpp"
