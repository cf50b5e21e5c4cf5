#include "KorvaneLook.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <utility>

using namespace Qt::StringLiterals;

namespace KorvaneLook {

QColor accentOrange() { return QColor(239, 123, 51); }
QColor liveGreen() { return QColor(78, 201, 143); }
QColor failureRed() { return QColor(229, 84, 75); }

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

FilledButtonFace paintFilledButtonFace(QPainter& painter, const QRectF& rect, qreal radius, QColor fill, bool enabled,
    bool down, qreal disabledOpacity, bool dark)
{
    QColor ink = Qt::white;
    if (!enabled) {
        fill = withOpacity(fill, disabledOpacity);
        // On the dark window the faded fill is a deep brown, on which a near-white title would
        // stand out more than on the enabled button: there it is as faint as a disabled control's
        // text, and still readable.
        ink = withOpacity(ink, dark ? 0.45 : 0.8);
    } else if (down) {
        fill = fill.darker(115);
    }
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(fill.darker(110), fill.alphaF()), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    return {fill, ink};
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

Colors colors(const QPalette& palette)
{
    Colors table;
    table.dark = isDark(palette);
    if (table.dark) {
        table.primary = QColor(255, 255, 255, 217);
        table.secondary = QColor(255, 255, 255, 140);
        table.tertiary = QColor(255, 255, 255, 64);
        table.placeholder = QColor(255, 255, 255, 140);
        table.separator = QColor(255, 255, 255, 26);
        table.controlBackground = QColor(30, 30, 30);
        table.windowBackground = palette.color(QPalette::Window);
        table.green = QColor(50, 215, 75);
        table.orange = QColor(255, 159, 10);
        table.red = QColor(255, 69, 58);
    } else {
        table.primary = QColor(0, 0, 0, 217);
        table.secondary = QColor(0, 0, 0, 128);
        table.tertiary = QColor(0, 0, 0, 66);
        table.placeholder = QColor(0, 0, 0, 128);
        table.separator = QColor(0, 0, 0, 26);
        table.controlBackground = QColor(255, 255, 255);
        table.windowBackground = QColor(255, 255, 255);
        table.green = QColor(40, 205, 65);
        table.orange = QColor(255, 149, 0);
        table.red = QColor(255, 59, 48);
    }
    table.accent = accentOrange();
    table.accentFill = withOpacity(table.accent, 0.12);
    table.borderGray = withOpacity(table.separator, 0.42);
    return table;
}

namespace {

QPalette makePalette(const QColor& window, const QColor& text, const QColor& base, const QColor& button,
                     const QColor& placeholder)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Highlight, accentOrange());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accentOrange());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, placeholder);
    palette.setColor(QPalette::Disabled, QPalette::Text, placeholder);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, placeholder);
    return palette;
}

} // namespace

void applyWindowBackground(QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    const QPalette inherited = parent ? parent->palette() : QApplication::palette(widget);
    const QColor wanted = colors(inherited).windowBackground;
    // Setting the colour changes the palette once more; the second call finds it in place.
    if (widget->palette().color(QPalette::Window) == wanted)
        return;
    QPalette own = widget->palette();
    own.setColor(QPalette::Window, wanted);
    widget->setPalette(own);
}

namespace {

QPalette applicationAppearance()
{
    const QPalette application = QApplication::palette();
    const Colors table = colors(application);
    QPalette own = application;
    // Every colour set here: only what is set on the window itself outweighs the palettes the
    // application keeps for kinds of widget.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (role == QPalette::NoRole)
                continue;
            const auto colorGroup = QPalette::ColorGroup(group);
            const auto colorRole = QPalette::ColorRole(role);
            own.setBrush(colorGroup, colorRole, application.brush(colorGroup, colorRole));
        }
    }
    own.setColor(QPalette::Window, table.windowBackground);
    own.setColor(QPalette::Active, QPalette::WindowText, table.primary);
    own.setColor(QPalette::Inactive, QPalette::WindowText, table.primary);
    return own;
}

// Gives its window the application's appearance again whenever the application's palette
// changes, and after the style has polished the window (a style may give it a palette then).
class AppearanceFollower final : public QObject {
public:
    explicit AppearanceFollower(QWidget* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
        // The application hears of every change of its palette, a window with a palette of its own
        // not always.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Looked at for every event of the application while the window lives: the kind first.
        const QEvent::Type type = event->type();
        if (type != QEvent::ApplicationPaletteChange && type != QEvent::Polish)
            return false;
        if (watched == (type == QEvent::Polish ? static_cast<QObject*>(m_window) : qApp)) {
            const QPalette wanted = applicationAppearance();
            if (m_window->palette() != wanted || m_window->palette().resolveMask() != wanted.resolveMask())
                m_window->setPalette(wanted);
        }
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void followApplicationAppearance(QWidget* window)
{
    window->setPalette(applicationAppearance());
    new AppearanceFollower(window);
}

namespace {

// Sets its field's placeholder colour from the table of the field's appearance, now and on every
// change of the field's palette. Setting it changes the palette once more; the second time the
// colour is found in place.
class PlaceholderFollower final : public QObject {
public:
    explicit PlaceholderFollower(QWidget* field) : QObject(field), m_field(field)
    {
        field->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        const QPalette current = m_field->palette();
        const QColor wanted = colors(current).placeholder;
        bool inPlace = true;
        for (int group = 0; group < QPalette::NColorGroups; ++group)
            inPlace = inPlace && current.color(QPalette::ColorGroup(group), QPalette::PlaceholderText) == wanted;
        if (inPlace)
            return;
        // A palette of that one colour: the field goes on inheriting all the others.
        QPalette own;
        for (int group = 0; group < QPalette::NColorGroups; ++group)
            own.setColor(QPalette::ColorGroup(group), QPalette::PlaceholderText, wanted);
        m_field->setPalette(own);
    }

    QWidget* m_field;
};

} // namespace

void keepPlaceholderReadable(QWidget* field)
{
    // Once per field, however often it is asked.
    static const char* const followed = "korvanePlaceholderFollowed";
    if (!field || field->property(followed).toBool())
        return;
    field->setProperty(followed, true);
    new PlaceholderFollower(field);
}

QPalette lightPalette()
{
    return makePalette(QColor(236, 236, 236), QColor(0, 0, 0, 217), Qt::white, QColor(250, 250, 250),
                       QColor(0, 0, 0, 64));
}

QPalette darkPalette()
{
    return makePalette(QColor(50, 50, 50), QColor(255, 255, 255, 217), QColor(30, 30, 30), QColor(70, 70, 70),
                       QColor(255, 255, 255, 64));
}

QPalette appearancePalette(std::optional<bool> prefersDark, const QPalette& theme)
{
    if (!prefersDark || *prefersDark == isDark(theme))
        return theme;
    return *prefersDark ? darkPalette() : lightPalette();
}

QColor color(const Colors& colors, Role role)
{
    switch (role) {
    case Role::primary: return colors.primary;
    case Role::secondary: return colors.secondary;
    case Role::tertiary: return colors.tertiary;
    case Role::green: return colors.green;
    case Role::orange: return colors.orange;
    case Role::red: return colors.red;
    case Role::accent: return colors.accent;
    }
    return colors.primary;
}

QColor Tint::resolve(const Colors& colors) const
{
    if (const auto* role = std::get_if<Role>(&m_value))
        return color(colors, *role);
    return std::get<QColor>(m_value);
}

QString fontFamily() { return u"DejaVu Sans Mono"_s; }

namespace {

struct StyleRow {
    qreal size;
    QFont::Weight weight;
};

StyleRow row(TextStyle style)
{
    switch (style) {
    case TextStyle::title2: return {17, QFont::Normal};
    case TextStyle::title3: return {15, QFont::Normal};
    case TextStyle::headline: return {13, QFont::Bold};
    case TextStyle::body: return {13, QFont::Normal};
    case TextStyle::callout: return {12, QFont::Normal};
    case TextStyle::subheadline: return {11, QFont::Normal};
    case TextStyle::footnote: return {10, QFont::Normal};
    case TextStyle::caption: return {10, QFont::Normal};
    case TextStyle::caption2: return {10, QFont::Normal};
    case TextStyle::modalTitle: return {17, QFont::Bold};
    case TextStyle::modalSection: return {13, QFont::DemiBold};
    case TextStyle::modalBody: return {12, QFont::Normal};
    case TextStyle::modalLabel: return {11, QFont::Normal};
    }
    return {13, QFont::Normal};
}

} // namespace

qreal pixelSize(TextStyle style) { return row(style).size; }

QFont font(qreal pixelSize, QFont::Weight weight)
{
    QFont result(fontFamily());
    result.setStyleHint(QFont::Monospace);
    result.setPixelSize(qMax(1, qRound(pixelSize)));
    result.setWeight(weight);
    return result;
}

namespace {

// Gives every window the look's text style when it is polished and whenever its own font is set
// again in part: the window's own choices stay, the rest is the body style, and every property
// counts as set, so that its controls inherit the whole of it.
class WindowFontKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Looked at for every event of the application: the kind first.
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::FontChange)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow())
            return false;
        const QFont own = widget->font();
        if (own.resolveMask() == QFont::AllPropertiesResolved)
            return false;
        QFont wanted = own.resolve(font(TextStyle::body));
        wanted.setResolveMask(QFont::AllPropertiesResolved);
        widget->setFont(wanted);
        return false;
    }
};

} // namespace

namespace {

// The mark of the keyboard focus, laid over the widget that has it: a ring in the focus colour of
// its appearance along the widget's edges, with a black line inside it, so that it shows on the
// window's background, on a grey button and on a control filled with the accent alike.
//
// It is a focus frame, which the accessibility tree leaves out, so that a screen reader never
// lists it as an element of its own beside the control it marks. It is placed by the marker
// below, not by the focus frame's own tracking.
class FocusMark final : public QFocusFrame {
public:
    FocusMark()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("korvane.focusMark"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(palette());
        // A deep orange on the light appearance's whites and greys; on the dark one's greys (its
        // buttons are a mid grey) only a near white stands out by 3:1.
        const QColor ring = dark ? QColor(255, 228, 208) : QColor(205, 90, 20);
        const QRectF box = QRectF(rect());
        painter.setBrush(Qt::NoBrush);
        // Three pixels wide, so that it shows past the outline a widget draws along its edges; the
        // black line inside it ends focusMarkWidth pixels in.
        static_assert(focusMarkWidth == 4);
        painter.setPen(QPen(ring, 3));
        painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRoundedRect(box.adjusted(3.5, 3.5, -3.5, -3.5), 2.5, 2.5);
    }
};

// Lays the focus mark over the widget that has the keyboard focus, and follows it.
class FocusMarker final : public QObject {
public:
    explicit FocusMarker(QObject* parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target && event->type() == QEvent::Resize && m_mark)
            m_mark->setGeometry(m_target->rect());
        else if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            m_reason = static_cast<QFocusEvent*>(event)->reason();
        return false;
    }

public:
    // The keyboard given to `control` of a window that is not active: what its activation brings.
    void givenWhileInactive(QWidget* control, Qt::FocusReason reason) { remember(control, marks(control, reason)); }

    bool marked(const QWidget* control) const
    {
        for (const LastFocus& last : m_lastFocus) {
            if (last.control == control)
                return last.marked;
        }
        return marks(control, m_reason);
    }

private:
    static bool takesText(const QWidget* widget)
    {
        return widget->inherits("QLineEdit") || widget->inherits("QTextEdit") || widget->inherits("QPlainTextEdit")
               || widget->inherits("QAbstractSpinBox");
    }
    static bool marks(const QWidget* control, Qt::FocusReason reason)
    {
        return !control->isWindow() && control->focusPolicy() != Qt::NoFocus
               && (reason != Qt::MouseFocusReason || takesText(control));
    }

    void follow(QWidget* now)
    {
        if (m_target)
            m_target->removeEventFilter(this);
        m_target = now;
        // A click that gives a button the focus marks nothing; a field is marked however it got it.
        // A widget that is no control (a page that holds the keyboard while its controls wait)
        // is not marked either.
        bool marked = now && marks(now, m_reason);
        // The keyboard back where it was in its window, as the window is activated again (after
        // a sheet, a question or another program's window): marked as it was when it left, so
        // that a mouse user sees no mark appear.
        if (now && m_reason == Qt::ActiveWindowFocusReason) {
            for (const LastFocus& last : std::as_const(m_lastFocus)) {
                if (last.window == now->window() && last.control == now)
                    marked = marked && last.marked;
            }
        }
        if (now)
            remember(now, marked);
        if (!marked) {
            if (m_mark)
                m_mark->hide();
            return;
        }
        if (!m_mark)
            m_mark = new FocusMark;
        if (m_mark->parentWidget() != now)
            m_mark->setParent(now);
        now->installEventFilter(this);
        m_mark->setGeometry(now->rect());
        m_mark->raise();
        m_mark->show();
    }

public:
    ~FocusMarker() override { delete m_mark.data(); }

private:
    // The control that had the keyboard last in a window, and whether it was marked.
    struct LastFocus {
        QPointer<QWidget> window;
        QPointer<QWidget> control;
        bool marked = false;
    };

    void remember(QWidget* control, bool marked)
    {
        // One entry a window, none for a window that has gone.
        m_lastFocus.removeIf([control](const LastFocus& last) {
            return !last.window || !last.control || last.window == control->window();
        });
        m_lastFocus.append({control->window(), control, marked});
    }

    QList<LastFocus> m_lastFocus;
    QPointer<QWidget> m_target;
    QPointer<FocusMark> m_mark;
    Qt::FocusReason m_reason = Qt::OtherFocusReason;
};

QPointer<FocusMarker> focusMarker;

} // namespace

void showFocus(bool shown)
{
    QPointer<FocusMarker>& marker = focusMarker;
    if (!shown) {
        delete marker.data();
        return;
    }
    if (marker || !qApp)
        return;
    marker = new FocusMarker(qApp);
    // The reason of each focus change, seen before the application's focusChanged.
    qApp->installEventFilter(marker);
}

void giveFocus(QWidget* control, Qt::FocusReason reason)
{
    if (!control)
        return;
    const bool active = control->window()->isActiveWindow();
    control->setFocus(reason);
    if (!active && focusMarker)
        focusMarker->givenWhileInactive(control, reason);
}

bool focusMarked(const QWidget* control)
{
    return !control || !focusMarker || focusMarker->marked(control);
}

void keepWindowFonts()
{
    static QPointer<WindowFontKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new WindowFontKeeper(qApp);
    qApp->installEventFilter(keeper);
}

QFont font(TextStyle style, std::optional<QFont::Weight> weight)
{
    const auto r = row(style);
    return font(r.size, weight.value_or(r.weight));
}

void paintRoundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke)
{
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = qMin(radius, qMin(inner.width(), inner.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(inner, r, r);
    painter.fillPath(path, fill);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accentOrange(), 1.5));
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    painter.drawRoundedRect(inner, qMax<qreal>(0, radius - 0.75), qMax<qreal>(0, radius - 0.75));
    painter.restore();
}

void paintGlass(QPainter& painter, const QRectF& rect, qreal radius, const Colors& colors)
{
    paintRoundedBox(painter, rect, radius, colors.controlBackground, colors.borderGray);
}

} // namespace KorvaneLook
