// Walks every view the gallery pictures, in each of its fixture states, the way a keyboard and
// screen-reader user meets it: every control that is shown and enabled must have an accessible
// name, must be reached with Tab and must show that it has the focus, once (the focus adds no
// empty element to the accessibility tree and no second mark of a button's own); Return presses a
// focused button as Space does; and where a panel or sheet has a cancelling and a confirming
// button, Escape and Return must press them from wherever the focus is. In the light and the dark
// appearance alike, every field's placeholder must be readable on the field and every chooser's
// chosen segment must stand out from the others.

#include "KorvaneButtonKeys.h"
#include "KorvaneContrast.h"
#include "KorvaneDocLink.h"
#include "KorvaneGallery.h"
#include "KorvaneLook.h"
#include "KorvaneSegmentButton.h"
#include "KorvaneSettingsWindowView.h"
#include "KorvaneSwitch.h"
#include "KorvaneSymbols.h"
#include "KorvaneTestMain.h"
#include "KorvaneUrlOpener.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

#include <QScopeGuard>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A clickable box of the walk's own fixture; it draws a ring while it has the focus unless told
// not to, in blue unless told another colour, round the box unless told a smaller rectangle.
class WalkStubButton final : public QAbstractButton {
public:
    explicit WalkStubButton(bool marksFocus = true) : m_marksFocus(marksFocus)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(40, 20);
    }
    WalkStubButton(QColor mark, QRect ring = {}) : WalkStubButton()
    {
        m_mark = mark;
        m_ring = ring;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::gray);
        if (m_marksFocus && hasFocus()) {
            painter.setPen(m_mark);
            painter.drawRect(m_ring.isNull() ? rect().adjusted(0, 0, -1, -1) : m_ring);
        }
    }

private:
    bool m_marksFocus;
    QColor m_mark = Qt::blue;
    QRect m_ring;
};

// Moves the focus of a window as Tab does (QWidget's own step, which is protected).
struct WalkFocusStep : QWidget {
    using QWidget::focusNextPrevChild;
};

// One gallery view in a window of its own, sized as the gallery sizes its picture. A view that is
// a dialog (the sheets) is its own window, as in the application: a dialog embedded in another
// window keys Escape and Return differently.
class WalkHost final : public QWidget {
public:
    explicit WalkHost(const KorvaneGallery::View& view)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        m_view = view.make();
        if (!m_view)
            return;
        if (qobject_cast<QDialog*>(m_view)) {
            m_view->setParent(this, m_view->windowFlags() | Qt::Dialog);
            m_view->setWindowModality(Qt::NonModal);
            m_window = m_view;
            const QSize hint = m_view->sizeHint().expandedTo(m_view->minimumSizeHint());
            m_view->resize(view.size.width() > 0 ? view.size.width() : hint.width(),
                           view.size.height() > 0 ? view.size.height() : hint.height());
            return;
        }
        m_window = this;
        layout->addWidget(m_view);
        const QSize hint = m_view->sizeHint().expandedTo(m_view->minimumSizeHint());
        const int width = (view.size.width() > 0 ? view.size.width() : hint.width()) + 32;
        int height = view.size.height() > 0 ? view.size.height() + 32 : 0;
        if (height == 0)
            height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        resize(width, qMax(height, layout->totalMinimumSize().height()));
    }

    QWidget* view() const { return m_view; }
    // The window the view is shown in.
    QWidget* viewWindow() const { return m_window; }

    // Moves the focus as Tab does, whatever the focused widget would do with the key itself. The
    // window then knows the focus moved by keyboard, so styles draw their focus marks.
    void tab()
    {
        m_window->setAttribute(Qt::WA_KeyboardFocusChange);
        (m_window->*&WalkFocusStep::focusNextPrevChild)(true);
    }

    bool showActive()
    {
        if (!m_window)
            return false;
        m_window->show();
        m_window->activateWindow();
        return QTest::qWaitForWindowActive(m_window);
    }

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
};

void walkSettle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The nearest objectName on the way up, so a widget without one of its own can be found.
QString walkWhere(const QWidget* widget)
{
    for (const QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
        if (!at->objectName().isEmpty())
            return u" in \""_s + at->objectName() + u'"';
    }
    return {};
}

QString walkDescribe(const QWidget* widget)
{
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    else if (auto* combo = qobject_cast<const QComboBox*>(widget))
        text = combo->currentText();
    if (text.isEmpty())
        text = widget->toolTip();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    name += u" \""_s + widget->objectName() + u'"';
    if (!text.isEmpty())
        name += u" text \""_s + text.left(60) + u'"';
    return name + walkWhere(widget);
}

// The controls a person operates. Parts of Qt's own composite controls are left to their
// composite: the line edit inside a spin box or combo box, a scroll bar (the scroll area scrolls
// with the keys of whatever has the focus in it), an item view's header and corner button (the
// view's own keys sort and select).
bool walkIsControl(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QHeaderView*>(widget))
        return false;
    if (qobject_cast<const QAbstractItemView*>(parent) && qobject_cast<const QAbstractButton*>(widget))
        return false;
    if (qobject_cast<const QLineEdit*>(widget)
        && (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent)))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget)
           || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
           || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
           || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QAbstractSlider*>(widget);
}

// A scroll area that holds other widgets, or its viewport: not a list or a text field, which
// are scroll areas too.
bool walkIsScrollFrame(const QWidget* widget)
{
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()); area && area->viewport() == widget)
        return true;
    return qobject_cast<const QAbstractScrollArea*>(widget) && !walkIsControl(widget);
}

QWidget* walkFocusTarget(QWidget* widget)
{
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

QList<QWidget*> walkControls(QWidget* host)
{
    QList<QWidget*> controls;
    for (QWidget* widget : host->findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->isEnabled() && walkIsControl(widget))
            controls.append(widget);
    }
    return controls;
}

// Every widget Tab stops at, in order, from the first, with a picture of each while it has the
// focus (unless `pictured` is false).
QList<std::pair<QPointer<QWidget>, QImage>> walkTabStops(WalkHost& host, bool pictured = true)
{
    QList<std::pair<QPointer<QWidget>, QImage>> stops;
    const int most = int(host.viewWindow()->findChildren<QWidget*>().size()) + 2;
    for (int step = 0; step < most; ++step) {
        host.tab();
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (!stops.isEmpty() && stops.first().first == focus))
            break;
        bool seen = false;
        for (const auto& stop : std::as_const(stops))
            seen = seen || stop.first == focus;
        if (seen)
            break;
        stops.append({focus, pictured ? focus->grab().toImage() : QImage()});
    }
    return stops;
}

// The rows of a list of buttons (the profile column's) share one Tab stop, and Up and Down move
// from there: true when they reach this one.
bool walkReachedInAList(QAbstractButton* button)
{
    QWidget* parent = button->parentWidget();
    if (!parent)
        return false;
    const QList<QAbstractButton*> rows = parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    const auto stop = std::find_if(rows.begin(), rows.end(), [button](QAbstractButton* row) {
        return row != button && row->metaObject() == button->metaObject() && row->isVisible()
               && (row->focusPolicy() & Qt::TabFocus);
    });
    if (stop == rows.end())
        return false;
    // The settings window's sidebar is such a list, whose arrows show the entry's page (asking
    // first over unsaved profile edits); the settings window's test walks it with the keys.
    if (button->objectName().startsWith(u"settings.sidebar:"_s))
        return true;
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        (*stop)->setFocus(Qt::TabFocusReason);
        for (qsizetype step = 0; step < rows.size() && QApplication::focusWidget() != button; ++step)
            QTest::keyClick(QApplication::focusWidget(), key);
        if (QApplication::focusWidget() == button)
            return true;
    }
    return false;
}

// The checkable buttons of an exclusive group share one Tab stop, the member that last had the
// focus (Qt's rule for radio-like groups), and the arrow keys move on from there: true when they
// do reach this one. The arrows may check what they reach, so this comes last in a walk.
bool walkReachedByArrows(QWidget* control)
{
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (button && !button->isCheckable())
        return walkReachedInAList(button);
    if (!button)
        return false;
    QList<QAbstractButton*> members;
    if (button->group() && button->group()->exclusive())
        members = button->group()->buttons();
    else if (button->autoExclusive() && button->parentWidget())
        members = button->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    const auto stop = std::find_if(members.begin(), members.end(), [button](QAbstractButton* member) {
        return member != button && member->isVisible() && (member->focusPolicy() & Qt::TabFocus);
    });
    if (stop == members.end())
        return false;
    (*stop)->setFocus(Qt::TabFocusReason);
    for (qsizetype step = 0; step < members.size() && QApplication::focusWidget() != button; ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    return QApplication::focusWidget() == button;
}

// How a Tab stop looks while it does not have the focus. A dialog's default button keeps its
// default look while no control has the focus and gives it up when another button takes the
// focus, so it is looked at with the focus on another stop, as a user tabbing through sees it.
QImage withoutTheFocus(QWidget* control, const QList<std::pair<QPointer<QWidget>, QImage>>& stops)
{
    auto* button = qobject_cast<QPushButton*>(control);
    if (button && button->isDefault()) {
        for (const auto& other : stops) {
            if (!other.first || other.first == control)
                continue;
            other.first->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QImage image = control->grab().toImage();
            other.first->clearFocus();
            QApplication::processEvents();
            return image;
        }
    }
    return control->grab().toImage();
}

// Everything the walk finds wrong with one shown view; empty when nothing.
QStringList walkProblems(WalkHost& host)
{
    QStringList problems;
    const QList<QWidget*> controls = walkControls(host.viewWindow());
    for (QWidget* control : controls) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            problems.append(walkDescribe(control) + u": no accessible name"_s);
    }

    const auto stops = walkTabStops(host);
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    QApplication::processEvents();
    // A frame that scrolls what it holds is no Tab stop: the keyboard goes from control to control
    // inside it (the frame scrolls to each), and a mark round the whole form says nothing.
    for (const auto& stop : stops) {
        if (stop.first && walkIsScrollFrame(stop.first))
            problems.append(walkDescribe(stop.first) + u": a scrolling frame is a Tab stop"_s);
    }
    QList<QPointer<QWidget>> unreached;
    for (QWidget* control : controls) {
        const QWidget* target = walkFocusTarget(control);
        const auto stop = std::find_if(stops.begin(), stops.end(), [target](const auto& s) { return s.first == target; });
        if (stop == stops.end())
            unreached.append(control);
        else if (stop->first && withoutTheFocus(stop->first, stops) == stop->second)
            problems.append(walkDescribe(control) + u": looks the same with and without the focus"_s);
    }
    for (const QPointer<QWidget>& control : std::as_const(unreached)) {
        if (!control || walkReachedByArrows(control))
            continue;
        const QWidget* target = walkFocusTarget(control);
        if (!(target->focusPolicy() & Qt::TabFocus))
            problems.append(walkDescribe(control) + u": not in the Tab chain (focus policy "_s
                            + QString::number(int(target->focusPolicy())) + u')');
        else
            problems.append(walkDescribe(control) + u": Tab never reaches it"_s);
    }
    return problems;
}

// The least contrast of a focus mark against what it covers, and how many pixels of a Tab stop
// must change by that much: half its outline's length, so a mark goes round the stop (a text
// cursor alone is not enough).
constexpr qreal walkFocusContrast = 3.0;
// How far the windows' focus mark reaches in from the edges of the widget it marks, with a pixel
// to spare for its antialiasing.
constexpr qreal walkFocusMarkWidth = 5.0;

// Every Tab stop of the shown view whose focus does not show: each is pictured with and without
// the focus, and the pixels that change by the least contrast are counted.
QStringList walkFocusProblems(WalkHost& host, const QString& picturesAs = {})
{
    QStringList problems;
    const auto stops = walkTabStops(host);
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    QApplication::processEvents();
    int index = 0;
    for (const auto& [stop, focused] : stops) {
        if (!stop)
            continue;
        const QImage unfocused = withoutTheFocus(stop, stops).convertToFormat(QImage::Format_RGB32);
        const QImage marked = focused.convertToFormat(QImage::Format_RGB32);
        if (!picturesAs.isEmpty()) {
            QImage pair(marked.width() + unfocused.width() + 4, qMax(marked.height(), unfocused.height()),
                        QImage::Format_RGB32);
            pair.fill(Qt::magenta);
            QPainter painter(&pair);
            // Pixel for pixel, whatever the screen's scale.
            painter.drawImage(QRect(QPoint(0, 0), marked.size()), marked);
            painter.drawImage(QRect(QPoint(marked.width() + 4, 0), unfocused.size()), unfocused);
            painter.end();
            pair.save(picturesAs + u"--"_s + QString::number(index++).rightJustified(2, u'0') + u"-"_s
                      + QString::fromLatin1(stop->metaObject()->className()) + u".png"_s);
        }
        if (unfocused.size() != marked.size())
            continue;
        int changed = 0;
        for (int y = 0; y < marked.height(); ++y) {
            for (int x = 0; x < marked.width(); ++x) {
                if (KorvaneContrast::ratio(QColor(marked.pixel(x, y)), QColor(unfocused.pixel(x, y))) >= walkFocusContrast)
                    ++changed;
            }
        }
        const int wanted = marked.width() + marked.height();
        if (changed < wanted)
            problems.append(walkDescribe(stop) + u": its focus changes "_s + QString::number(changed) + u" pixels by "_s
                            + QString::number(walkFocusContrast) + u":1, not "_s + QString::number(wanted));
        // A link draws its text with room for the mark around it: nothing it draws lies under
        // the mark, whose band along the edges shows only what is behind the link.
        if (qobject_cast<KorvaneLinkButton*>(stop)) {
            const int band = qCeil((walkFocusMarkWidth) * unfocused.devicePixelRatio());
            int covered = 0;
            for (int y = 0; y < unfocused.height(); ++y) {
                for (int x = 0; x < unfocused.width(); ++x) {
                    const bool left = x < band, right = x >= unfocused.width() - band;
                    const bool top = y < band, bottom = y >= unfocused.height() - band;
                    if (!left && !right && !top && !bottom)
                        continue;
                    // What is behind the link, at the nearest edge.
                    const int edgeX = left ? 0 : right ? unfocused.width() - 1 : x;
                    const int edgeY = (left || right) ? y : top ? 0 : unfocused.height() - 1;
                    if (KorvaneContrast::ratio(QColor(unfocused.pixel(x, y)), QColor(unfocused.pixel(edgeX, edgeY))) >= 1.1)
                        ++covered;
                }
            }
            if (covered > 0)
                problems.append(walkDescribe(stop) + u": the focus mark covers "_s + QString::number(covered)
                                + u" pixels of what it draws"_s);
        }
        // Inside the mark a button of ours looks as it does without the focus: one focus
        // indication, not the mark over a ring or a fill of the button's own.
        if (qobject_cast<QAbstractButton*>(stop) && QByteArray(stop->metaObject()->className()).startsWith("Korvane")) {
            const int inset = qCeil(walkFocusMarkWidth * marked.devicePixelRatio());
            int inside = 0;
            for (int y = inset; y < marked.height() - inset; ++y) {
                for (int x = inset; x < marked.width() - inset; ++x) {
                    if (KorvaneContrast::ratio(QColor(marked.pixel(x, y)), QColor(unfocused.pixel(x, y))) >= 1.05)
                        ++inside;
                }
            }
            if (inside > 0)
                problems.append(walkDescribe(stop) + u": a focus of its own shows inside the focus mark ("_s
                                + QString::number(inside) + u" pixels)"_s);
        }
    }
    return problems;
}

// Every element of the window's accessibility tree that a screen reader would list with nothing
// to say: shown, with no element below it, and without a name, a description or a value.
QStringList walkEmptyElements(QWidget* window)
{
    QStringList problems;
    const std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* element, int depth) {
        const int count = element->childCount();
        for (int index = 0; index < count; ++index) {
            QAccessibleInterface* child = element->child(index);
            auto* parentWidget = qobject_cast<QWidget*>(element->object());
            if (!child) {
                problems.append((parentWidget ? walkDescribe(parentWidget) : u"?"_s) + u": element "_s
                                + QString::number(index) + u" has no interface"_s);
                continue;
            }
            visit(child, depth + 1);
        }
        if (count > 0 || depth == 0 || element->state().invisible)
            return;
        if (!element->text(QAccessible::Name).trimmed().isEmpty()
            || !element->text(QAccessible::Description).trimmed().isEmpty()
            || !element->text(QAccessible::Value).trimmed().isEmpty())
            return;
        auto* widget = qobject_cast<QWidget*>(element->object());
        problems.append((widget ? walkDescribe(widget) : u"?"_s) + u": an empty element (role "_s
                        + QString::number(int(element->role())) + u')');
    };
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window))
        visit(root, 0);
    return problems;
}

// Every empty element the accessibility tree of the shown view gains while one of its Tab stops has
// the focus: what marks the focus must not be read out as an element of its own.
QStringList walkFocusEmptyElements(WalkHost& host)
{
    QWidget* window = host.viewWindow();
    const auto stops = walkTabStops(host, false);
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    walkSettle();
    const QStringList without = walkEmptyElements(window);
    QStringList problems;
    for (const auto& stop : stops) {
        if (!stop.first)
            continue;
        stop.first->setFocus(Qt::TabFocusReason);
        walkSettle();
        for (const QString& element : walkEmptyElements(window)) {
            if (!without.contains(element) && !problems.contains(element))
                problems.append(u"with the focus on "_s + walkDescribe(stop.first) + u": "_s + element);
        }
    }
    return problems;
}

// The least contrast of a placeholder against its field, and of a chooser's chosen segment
// against the others.
constexpr qreal walkPlaceholderContrast = 3.0;
constexpr qreal walkChosenSegmentContrast = 2.0;

// Every shown field whose placeholder cannot be read on it, and every exclusive chooser whose
// chosen segment cannot be told from the others.
QStringList walkLookProblems(QWidget* window)
{
    QStringList problems;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QString placeholder;
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            placeholder = line->placeholderText();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            placeholder = plain->placeholderText();
        else if (auto* rich = qobject_cast<QTextEdit*>(widget))
            placeholder = rich->placeholderText();
        if (placeholder.isEmpty())
            continue;
        const QPalette palette = widget->palette();
        const QColor base = palette.color(QPalette::Base);
        const qreal contrast =
            KorvaneContrast::ratio(KorvaneContrast::over(palette.color(QPalette::PlaceholderText), base), base);
        if (contrast < walkPlaceholderContrast)
            problems.append(walkDescribe(widget) + u": placeholder at "_s + QString::number(contrast, 'f', 2)
                            + u":1 on its field"_s);
    }
    for (QButtonGroup* group : window->findChildren<QButtonGroup*>()) {
        QAbstractButton* chosen = group->checkedButton();
        if (!group->exclusive() || !chosen || !chosen->isVisible())
            continue;
        const QColor chosenFill = KorvaneContrast::dominant(chosen->grab().toImage());
        for (QAbstractButton* other : group->buttons()) {
            if (other == chosen || !other->isVisible())
                continue;
            const qreal contrast = KorvaneContrast::ratio(chosenFill, KorvaneContrast::dominant(other->grab().toImage()));
            if (contrast < walkChosenSegmentContrast)
                problems.append(walkDescribe(chosen) + u": chosen, at "_s + QString::number(contrast, 'f', 2)
                                + u":1 against "_s + walkDescribe(other));
        }
    }
    return problems;
}

// Every shown widget of the window whose font is not the look's: another family, a size not
// given in pixels (a desktop's fonts are given in points), or a slant.
QStringList walkFontProblems(QWidget* window)
{
    QStringList problems;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : std::as_const(widgets)) {
        if (!widget->isVisible())
            continue;
        const QFont font = widget->font();
        // The symbols' own font draws the glyphs beside some titles.
        if (font.family() == KorvaneSymbols::fontFamily())
            continue;
        if (font.family() != KorvaneLook::fontFamily() || font.pixelSize() <= 0 || font.italic())
            problems.append(walkDescribe(widget) + u": drawn in "_s + font.toString());
    }
    return problems;
}

// Notes "reject" when Escape reaches a dialog's own key handling (QDialog runs reject() on it).
class WalkDialogEscape final : public QObject {
public:
    WalkDialogEscape(QDialog* dialog, QStringList& effects) : m_effects(effects)
    {
        if (dialog)
            dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            m_effects.append(u"reject"_s);
        return false;
    }

private:
    QStringList& m_effects;
};

// The offscreen platform says on every window shown that it cannot pass size hints on; expected
// here, so it is dropped before it reaches the test log.
QtMessageHandler walkNextHandler = nullptr;

void walkQuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(u"propagateSizeHints"_s))
        return;
    if (walkNextHandler)
        walkNextHandler(type, context, message);
}

const KorvaneGallery::View* walkFind(const QString& name, const QString& state)
{
    for (const auto& view : KorvaneGallery::views()) {
        if (view.name == name && view.state == state)
            return &view;
    }
    return nullptr;
}

} // namespace

class tst_KorvaneAccessibilityWalk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        walkNextHandler = qInstallMessageHandler(walkQuietMessages);
        // As the gallery draws them.
        if (auto* fusion = QStyleFactory::create(u"Fusion"_s))
            QApplication::setStyle(fusion);
        QApplication::setPalette(KorvaneLook::lightPalette());
        // As the application keeps them.
        KorvaneLook::keepWindowFonts();
        KorvaneLook::showFocus();
        korvanePressButtonsWithReturn();
        // A text cursor that blinks would be caught in either state.
        QApplication::setCursorFlashTime(0);
        // A confirming button may open a page: nothing reaches the desktop.
        KorvaneUrlOpener::setLauncher([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
        QVERIFY(!KorvaneGallery::views().empty());
    }

    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->close();
        }
        walkSettle();
    }

    // The walk itself: a small view with one fault of each kind, and their sound forms. The
    // application's own focus mark is taken away, so the stubs show only their own.
    void walkNamesEachFault()
    {
        KorvaneLook::showFocus(false);
        const auto marked = qScopeGuard([] { KorvaneLook::showFocus(); });
        KorvaneGallery::View fixture{u"walk/fixture"_s, u"faults"_s, {300, 0}, [] {
            auto* view = new QWidget;
            view->setObjectName(u"fixture"_s);
            auto* layout = new QVBoxLayout(view);
            auto* unnamed = new WalkStubButton;
            unnamed->setObjectName(u"fixture.unnamed"_s);
            layout->addWidget(unnamed);
            auto* unreachable = new WalkStubButton;
            unreachable->setObjectName(u"fixture.unreachable"_s);
            unreachable->setAccessibleName(u"Unreachable"_s);
            unreachable->setFocusPolicy(Qt::ClickFocus);
            layout->addWidget(unreachable);
            auto* plain = new WalkStubButton(false);
            plain->setObjectName(u"fixture.noFocusMark"_s);
            plain->setAccessibleName(u"No focus mark"_s);
            layout->addWidget(plain);
            auto* faint = new WalkStubButton(QColor(150, 150, 150));
            faint->setObjectName(u"fixture.faintFocusMark"_s);
            faint->setAccessibleName(u"Faint focus mark"_s);
            layout->addWidget(faint);
            auto* corner = new WalkStubButton(QColor(Qt::blue), QRect(0, 0, 8, 8));
            corner->setObjectName(u"fixture.cornerFocusMark"_s);
            corner->setAccessibleName(u"Corner focus mark"_s);
            layout->addWidget(corner);
            auto* sound = new WalkStubButton;
            sound->setObjectName(u"fixture.sound"_s);
            sound->setAccessibleName(u"Sound"_s);
            layout->addWidget(sound);
            // A frame around a control that takes the focus as well (a scroll area's default).
            auto* frame = new QScrollArea;
            frame->setObjectName(u"fixture.scrollFrame"_s);
            frame->setFixedHeight(40);
            auto* inside = new WalkStubButton;
            inside->setObjectName(u"fixture.insideFrame"_s);
            inside->setAccessibleName(u"Inside a frame"_s);
            frame->setWidget(inside);
            layout->addWidget(frame);
            auto* field = new QLineEdit;
            field->setObjectName(u"fixture.field"_s);
            field->setAccessibleName(u"Field"_s);
            layout->addWidget(field);
            auto* hidden = new QLineEdit;
            hidden->setObjectName(u"fixture.hidden"_s);
            hidden->hide();
            layout->addWidget(hidden);
            auto* disabled = new QLineEdit;
            disabled->setObjectName(u"fixture.disabled"_s);
            disabled->setEnabled(false);
            layout->addWidget(disabled);
            return view;
        }};
        WalkHost host(fixture);
        QVERIFY(host.showActive());
        const QStringList problems = walkProblems(host);
        const auto count = [&problems](const QString& objectName, const QString& fault) {
            return problems.filter(u'"' + objectName + u'"').filter(fault).size();
        };
        QCOMPARE(count(u"fixture.unnamed"_s, u"no accessible name"_s), 1);
        QCOMPARE(count(u"fixture.unreachable"_s, u"not in the Tab chain"_s), 1);
        QCOMPARE(count(u"fixture.noFocusMark"_s, u"looks the same"_s), 1);
        QCOMPARE(count(u"fixture.scrollFrame"_s, u"a scrolling frame is a Tab stop"_s), 1);
        QCOMPARE(problems.size(), 4);

        // A mark that changes too few pixels by 3:1 (none, a faint ring, a corner) is named; a
        // ring round the stop is not.
        const QStringList focusProblems = walkFocusProblems(host);
        const auto faint = [&focusProblems](const QString& objectName) {
            return focusProblems.filter(u'"' + objectName + u'"').filter(u"its focus changes"_s).size();
        };
        QCOMPARE(faint(u"fixture.noFocusMark"_s), 1);
        QCOMPARE(faint(u"fixture.faintFocusMark"_s), 1);
        QCOMPARE(faint(u"fixture.cornerFocusMark"_s), 1);
        QCOMPARE(faint(u"fixture.sound"_s), 0);
    }

    void everyViewIsNamedAndReachable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        for (const auto& view : KorvaneGallery::views())
            QTest::newRow(qPrintable(view.name + u' ' + view.state)) << view.name << view.state;
    }

    void everyViewIsNamedAndReachable()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        const KorvaneGallery::View* view = walkFind(name, state);
        QVERIFY(view);
        WalkHost host(*view);
        QVERIFY(host.view());
        QVERIFY(host.showActive());
        // A settings window gives its page the keyboard once its first refresh has ended, and a
        // view may move it then: the walk starts from there, not in the middle of it.
        auto* settings = qobject_cast<KorvaneSettingsWindowView*>(host.view());
        if (!settings)
            settings = host.view()->findChild<KorvaneSettingsWindowView*>();
        if (settings)
            QTRY_VERIFY_WITH_TIMEOUT(settings->hasAppeared(), 10000);
        walkSettle();
        // And a screen reader finds nothing more in the view while one of its controls has the
        // focus: the mark that shows the focus is no element of its own.
        const QStringList problems = walkProblems(host) + walkFocusEmptyElements(host);
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

    // The walk's accessibility-tree check itself: an unnamed widget that appears inside a control
    // while it has the focus is named; a control that only paints its focus is not.
    void focusWalkNamesAnEmptyElement()
    {
        KorvaneGallery::View fixture{u"walk/fixture"_s, u"focus-elements"_s, {300, 0}, [] {
            auto* view = new QWidget;
            view->setObjectName(u"fixture"_s);
            auto* layout = new QVBoxLayout(view);
            auto* marking = new WalkStubButton;
            marking->setObjectName(u"fixture.addsAnElement"_s);
            marking->setAccessibleName(u"Adds an element"_s);
            auto* element = new QWidget(marking);
            element->setObjectName(u"fixture.emptyElement"_s);
            element->hide();
            QObject::connect(qApp, &QApplication::focusChanged, element,
                             [marking, element](QWidget*, QWidget* now) { element->setVisible(now == marking); });
            layout->addWidget(marking);
            auto* sound = new WalkStubButton;
            sound->setObjectName(u"fixture.sound"_s);
            sound->setAccessibleName(u"Sound"_s);
            layout->addWidget(sound);
            return view;
        }};
        WalkHost host(fixture);
        QVERIFY(host.showActive());
        const QStringList problems = walkFocusEmptyElements(host);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.constFirst().contains(u"\"fixture.addsAnElement\""_s)
                     && problems.constFirst().contains(u"\"fixture.emptyElement\""_s),
                 qPrintable(problems.constFirst()));
    }

    // The walk's look check itself: a faint placeholder and a chooser whose chosen segment looks
    // like the others are named; a readable placeholder and an unchecked chooser are not.
    void lookWalkNamesEachFault()
    {
        QWidget view;
        view.setObjectName(u"fixture"_s);
        auto* layout = new QVBoxLayout(&view);
        const auto field = [&](const QString& objectName, const QColor& placeholder) {
            auto* edit = new QLineEdit(&view);
            edit->setObjectName(objectName);
            edit->setPlaceholderText(u"hint"_s);
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, Qt::white);
            palette.setColor(QPalette::PlaceholderText, placeholder);
            edit->setPalette(palette);
            layout->addWidget(edit);
        };
        field(u"fixture.faint"_s, QColor(0, 0, 0, 64));
        field(u"fixture.readable"_s, QColor(0, 0, 0, 140));
        const auto chooser = [&](const QString& objectName, bool checked) {
            auto* group = new QButtonGroup(&view);
            for (int i = 0; i < 2; ++i) {
                auto* segment = new QPushButton(u"Segment"_s, &view);
                segment->setObjectName(objectName + QString::number(i));
                segment->setCheckable(true);
                group->addButton(segment);
                layout->addWidget(segment);
            }
            group->buttons().constFirst()->setChecked(checked);
        };
        chooser(u"fixture.plainChecked"_s, true);
        chooser(u"fixture.unchecked"_s, false);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QStringList problems = walkLookProblems(&view);
        QCOMPARE(problems.filter(u"\"fixture.faint\""_s).size(), 1);
        QCOMPARE(problems.filter(u"\"fixture.plainChecked0\""_s).size(), 1);
        QCOMPARE(problems.size(), 2);
    }

    void everyViewReadsInBothAppearances_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dark");
        for (const auto& view : KorvaneGallery::views()) {
            for (const bool dark : {false, true})
                QTest::newRow(qPrintable(view.name + u' ' + view.state + (dark ? u" dark"_s : u" light"_s)))
                    << view.name << view.state << dark;
        }
    }

    void everyViewReadsInBothAppearances()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(bool, dark);
        const KorvaneGallery::View* view = walkFind(name, state);
        QVERIFY(view);
        // The look's palettes give placeholders the desktop's faint colour, as a session does.
        QApplication::setPalette(dark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette());
        const auto light = qScopeGuard([] { QApplication::setPalette(KorvaneLook::lightPalette()); });
        WalkHost host(*view);
        QVERIFY(host.view());
        QVERIFY(host.showActive());
        // The chosen segment is told by its fill, with no focus mark on either.
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        walkSettle();
        const QStringList problems = walkLookProblems(host.viewWindow());
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

    // Every Tab stop of every view shows that it has the focus, in the light and the dark
    // appearance: a mark of at least 3:1 against what it covers, round the stop.
    void everyTabStopShowsItsFocus_data() { everyViewReadsInBothAppearances_data(); }

    void everyTabStopShowsItsFocus()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(bool, dark);
        const KorvaneGallery::View* view = walkFind(name, state);
        QVERIFY(view);
        QApplication::setPalette(dark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette());
        const auto light = qScopeGuard([] { QApplication::setPalette(KorvaneLook::lightPalette()); });
        WalkHost host(*view);
        QVERIFY(host.view());
        QVERIFY(host.showActive());
        walkSettle();
        // KORVANE_WALK_PICTURES=FOLDER keeps a picture of each Tab stop with and without the focus.
        QString picturesAs;
        if (const QString folder = qEnvironmentVariable("KORVANE_WALK_PICTURES"); !folder.isEmpty())
            picturesAs = folder + u'/' + QString(name + u"--"_s + state).replace(u'/', u'-')
                         + (dark ? u"--dark"_s : u"--light"_s);
        const QStringList problems = walkFocusProblems(host, picturesAs);
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

    // A platform theme gives the application a proportional font of its own, in points, and other
    // fonts to kinds of widget (Qt keeps those for push buttons, tool buttons, labels, item
    // views...), when the application starts and again when its settings change: no control of
    // any window takes any of them.
    void everyViewKeepsItsFontsUnderAPlatformTheme_data() { everyViewIsNamedAndReachable_data(); }

    void everyViewKeepsItsFontsUnderAPlatformTheme()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        const KorvaneGallery::View* view = walkFind(name, state);
        QVERIFY(view);
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([before] { QApplication::setFont(before); });
        const auto themeFonts = [](const QString& family, int points) {
            QFont general(family);
            general.setPointSize(points);
            QApplication::setFont(general);
            QFont italic = general;
            italic.setItalic(true);
            for (const char* kind : {"QPushButton", "QToolButton", "QAbstractButton", "QCheckBox", "QRadioButton",
                                     "QLineEdit", "QLabel", "QAbstractItemView", "QListView", "QHeaderView",
                                     "QComboBox", "QMenu", "QMessageBox", "QWidget"})
                QApplication::setFont(italic, kind);
        };
        themeFonts(u"DejaVu Serif"_s, 14);
        WalkHost host(*view);
        QVERIFY(host.view());
        QVERIFY(host.showActive());
        walkSettle();
        QStringList problems = walkFontProblems(host.viewWindow());
        QVERIFY2(problems.isEmpty(), qPrintable(u"\nwhen built:\n"_s + problems.join(u'\n')));
        themeFonts(u"DejaVu Sans"_s, 11);
        walkSettle();
        problems = walkFontProblems(host.viewWindow());
        QVERIFY2(problems.isEmpty(), qPrintable(u"\nwhen changed:\n"_s + problems.join(u'\n')));
    }

    // Return and Enter press the focused control as Space does, on every kind of button the windows
    // have, where the window gives Return no meaning of its own; an on/off control keeps Space
    // alone, as a check box does. `control` is the control's objectName, else its text (a question
    // box's buttons) or its class.
    void returnPressesAsSpaceDoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("pressedByReturn");
        const auto row = [](const char* tag, const QString& name, const QString& state, const QString& control,
                            bool pressedByReturn = true) {
            QTest::newRow(tag) << name << state << control << pressedByReturn;
        };
        row("sidebar entry", u"settings/window"_s, u"settings-page"_s, u"settings.sidebar:profiles"_s);
        row("segment", u"walk/segments"_s, u"unchosen"_s, u"segment.other"_s);
        row("profile row", u"profiles/column"_s, u"selected"_s, u"profiles.row:lab"_s);
        row("profile column's add button", u"settings/window"_s, u"no-profile"_s, u"profiles.add"_s);
        row("appearance tile", u"profiles/editor"_s, u"in-window"_s, u"appearance.color:blue"_s);
        row("endpoint chip", u"tunnels/page"_s, u"every-state"_s, u"tunnelRow.endpoint"_s);
        row("tunnel row symbol", u"tunnels/page"_s, u"every-state"_s, u"tunnelRow.edit"_s);
        row("publication row symbol", u"publications/page"_s, u"mixed"_s, u"publication.edit"_s);
        row("link row", u"about/page"_s, u"build"_s, u"about.website"_s);
        row("document link", u"components/doc-link"_s, u"plain"_s, u"KorvaneDocLink"_s);
        row("banner link", u"settings/window"_s, u"settings-page"_s, u"warningBanner.link"_s);
        row("prominent button", u"settings/window"_s, u"diagnostics-page"_s, u"diagnostics.run"_s);
        row("filled button", u"profiles/editor"_s, u"in-window"_s, u"profileEditor.delete"_s);
        row("grey button", u"about/page"_s, u"build"_s, u"about.checkForUpdates"_s);
        row("push button", u"profiles/health-bar"_s, u"ok"_s, u"healthBar.test"_s);
        row("popover footer", u"shell/popover"_s, u"offline"_s, u"menuFooter.diagnose"_s);
        row("popover header symbol", u"shell/popover"_s, u"offline"_s, u"menuHeader.statusButton"_s);
        row("popover copy", u"shell/popover-tunnels"_s, u"one"_s, u"activeTunnels.endpoint"_s);
        row("popover retry", u"shell/popover-tunnels"_s, u"six"_s, u"activeTunnels.retry"_s);
        // In a sheet and a question box, too: the dialog's default button does not take Return.
        row("segment in a sheet", u"tunnels/editor"_s, u"ssh-agent"_s, u"tunnelEditor.auth:password"_s);
        row("cancel in a sheet", u"tunnels/editor"_s, u"ssh-agent"_s, u"tunnelEditor.cancel"_s);
        row("question box's other button", u"settings/discard-question"_s, u"quit"_s, u"Discard"_s);
        row("switch keeps Space alone", u"settings/window"_s, u"settings-page"_s, u"settings.launchAtLogin"_s, false);
        row("check box keeps Space alone", u"profiles/editor"_s, u"in-window"_s, u"profileEditor.acceptRoutes"_s,
            false);
    }

    void returnPressesAsSpaceDoes()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(QString, control);
        QFETCH(bool, pressedByReturn);
        // Two segments of a chooser, the first chosen, in a window of their own.
        const KorvaneGallery::View segments{u"walk/segments"_s, u"unchosen"_s, {300, 0}, [] {
            auto* view = new QWidget;
            auto* layout = new QHBoxLayout(view);
            auto* group = new QButtonGroup(view);
            for (const QString& objectName : {u"segment.chosen"_s, u"segment.other"_s}) {
                auto* segment = new KorvaneSegmentButton(objectName, view);
                segment->setObjectName(objectName);
                segment->setCheckable(true);
                group->addButton(segment);
                layout->addWidget(segment);
            }
            group->buttons().constFirst()->setChecked(true);
            return view;
        }};
        const KorvaneGallery::View* view = name == segments.name ? &segments : walkFind(name, state);
        QVERIFY2(view, qPrintable(name + u' ' + state));

        // What each key does, on a fresh view each time (a click may change it): the buttons it
        // clicked.
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) -> std::optional<QStringList> {
            auto host = std::make_unique<WalkHost>(*view);
            const auto closed = qScopeGuard([&] {
                host.reset();
                cleanup();
            });
            if (!host->showActive())
                return std::nullopt;
            walkSettle();
            // A button of a question box has no objectName: its text names it.
            const auto named = [&control](const QAbstractButton* button) {
                if (!button->objectName().isEmpty())
                    return button->objectName();
                return button->text() == control ? control : QString::fromLatin1(button->metaObject()->className());
            };
            QAbstractButton* target = nullptr;
            for (QAbstractButton* button : host->viewWindow()->findChildren<QAbstractButton*>()) {
                if (!target && button->isVisible() && named(button) == control)
                    target = button;
            }
            if (!target)
                return std::nullopt;
            target->setFocus(Qt::TabFocusReason);
            if (!target->hasFocus())
                return std::nullopt;
            QStringList effects;
            for (QAbstractButton* button : host->viewWindow()->findChildren<QAbstractButton*>()) {
                connect(button, &QAbstractButton::clicked, this,
                        [&effects, button, named] { effects.append(named(button)); });
            }
            QTest::keyClick(target, key, modifiers);
            walkSettle();
            return effects;
        };
        const std::optional<QStringList> space = press(Qt::Key_Space, Qt::NoModifier);
        QVERIFY2(space, qPrintable(control + u" not found or not focused"_s));
        QCOMPARE(*space, QStringList{control});
        const QStringList byReturn = pressedByReturn ? *space : QStringList{};
        const std::optional<QStringList> returned = press(Qt::Key_Return, Qt::NoModifier);
        QVERIFY(returned);
        QCOMPARE(*returned, byReturn);
        const std::optional<QStringList> entered = press(Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(entered);
        QCOMPARE(*entered, byReturn);
    }

    // Escape presses the cancelling button from every place the focus can be. Return presses the
    // button that has the focus (the cancelling one cancels, the confirming one confirms, any
    // other does what it does), and the confirming one (`effect`) only while the focus is on no
    // push button: a field, a list, a check box or a switch. A disabled button's key does
    // nothing. A sheet that is a dialog takes Escape as its own reject(), which each of them runs
    // as its Cancel ("reject" below). A multi-line text takes Return as a line break, and
    // `except` names the fields whose Return is their own. A button is named by its objectName,
    // else by its text (the question boxes' buttons).
    void dialogKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QStringList>("except");
        const auto row = [](const char* tag, const QString& name, const QString& state, Qt::Key key,
                            const QString& effect, const QStringList& except = {}) {
            QTest::newRow(tag) << name << state << int(key) << effect << except;
        };
        const QString quit = u"diagnostics/quit-confirmation"_s;
        row("quit: Escape cancels", quit, u"idle"_s, Qt::Key_Escape, u"quitConfirmation.cancel"_s);
        row("quit: Return", quit, u"idle"_s, Qt::Key_Return, u"quitConfirmation.quit"_s);
        row("quit: Escape while quitting", quit, u"quitting"_s, Qt::Key_Escape, {});
        row("quit: Return while quitting", quit, u"quitting"_s, Qt::Key_Return, {});
        row("quit: Return while saving changes", quit, u"saving-changes"_s, Qt::Key_Return, {});
        const QString restart = u"diagnostics/restart-router"_s;
        row("restart: Escape is next restart", restart, u"idle"_s, Qt::Key_Escape, u"restartRouter.nextRestart"_s);
        row("restart: Return", restart, u"idle"_s, Qt::Key_Return, u"restartRouter.restart"_s);
        row("restart: Escape while restarting", restart, u"restarting"_s, Qt::Key_Escape, {});
        row("restart: Return while restarting", restart, u"restarting"_s, Qt::Key_Return, {});
        const QString remove = u"profiles/delete-sheet"_s;
        row("delete: Escape cancels", remove, u"empty"_s, Qt::Key_Escape, u"reject"_s);
        row("delete: Return before the name is typed", remove, u"empty"_s, Qt::Key_Return, {});
        row("delete: Return", remove, u"typed-and-copied"_s, Qt::Key_Return, u"deleteProfile.confirm"_s);
        row("delete: Return while deleting", remove, u"deleting"_s, Qt::Key_Return, {});
        const QString wizard = u"profiles/new-connection"_s;
        row("new connection: Escape cancels", wizard, u"form"_s, Qt::Key_Escape, u"newProfile.cancel"_s);
        row("new connection: Return", wizard, u"form"_s, Qt::Key_Return, u"newProfile.continue"_s);
        row("new connection: Return with a bad name", wizard, u"form-bad-name"_s, Qt::Key_Return, {});
        row("new connection failed: Escape closes", wizard, u"failed"_s, Qt::Key_Escape, u"newProfile.failed.close"_s);
        row("new connection failed: Return", wizard, u"failed"_s, Qt::Key_Return, u"newProfile.failed.confirm"_s);
        row("new connection approve: Escape cancels", wizard, u"approve"_s, Qt::Key_Escape, u"loginApproval.cancel"_s);
        row("new connection approve: Return", wizard, u"approve"_s, Qt::Key_Return, u"loginApproval.open"_s);
        row("login pending: Escape closes", wizard, u"login-pending"_s, Qt::Key_Escape,
            u"newProfile.loginPending.close"_s);
        row("login pending: Return", wizard, u"login-pending"_s, Qt::Key_Return, u"newProfile.loginPending.confirm"_s);
        const QString login = u"profiles/login-approval"_s;
        row("login: Escape cancels", login, u"standard"_s, Qt::Key_Escape, u"loginApproval.cancel"_s);
        row("login: Return", login, u"standard"_s, Qt::Key_Return, u"loginApproval.open"_s);
        const QString tunnel = u"tunnels/editor"_s;
        row("tunnel: Escape cancels", tunnel, u"add-direct"_s, Qt::Key_Escape, u"reject"_s);
        row("tunnel: Return on an unfinished draft", tunnel, u"add-direct"_s, Qt::Key_Return, {});
        row("tunnel: Return", tunnel, u"ssh-agent"_s, Qt::Key_Return, u"tunnelEditor.primary"_s);
        const QString publication = u"publications/editor"_s;
        row("publication: Escape cancels", publication, u"edit-funnel"_s, Qt::Key_Escape, u"reject"_s);
        row("publication: Return with nothing changed", publication, u"edit-funnel"_s, Qt::Key_Return, {});
        row("make reachable: Return", u"publications/make-reachable"_s, u"with-policy-page"_s, Qt::Key_Return,
            u"makeReachable.done"_s);
        row("feedback: Return", u"feedback/page"_s, u"refused"_s, Qt::Key_Return, u"feedback.send"_s);
        // The Feedback page in its window: the sidebar's entries are buttons of the same window.
        row("feedback in the window: Return", u"settings/window"_s, u"feedback-page"_s, Qt::Key_Return,
            u"feedback.send"_s);
        // Return in the target field runs the diagnosis, as on the page.
        row("diagnostics panel: Return", u"diagnostics/panel"_s, u"routed"_s, Qt::Key_Return,
            u"diagnosticsPanel.close"_s, {u"diagnostics.target"_s});
        // The question boxes: Keep Editing is their default.
        row("quit question: Return", u"settings/discard-question"_s, u"quit"_s, Qt::Key_Return, u"Keep Editing"_s);
        row("wizard's quit question: Return", u"settings/discard-question"_s, u"wizard"_s, Qt::Key_Return,
            u"Keep Editing"_s);
    }

    void dialogKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(int, key);
        QFETCH(QString, effect);
        QFETCH(QStringList, except);
        const KorvaneGallery::View* view = walkFind(name, state);
        QVERIFY2(view, qPrintable(name + u' ' + state));

        // Where the focus can be: each Tab stop in turn, on a fresh view each time (a key may
        // close it); with no stop at all, the window itself.
        int stopCount = 0;
        {
            WalkHost host(*view);
            QVERIFY(host.showActive());
            stopCount = int(walkTabStops(host).size());
        }
        cleanup();
        for (int stop = 0; stop < qMax(1, stopCount); ++stop) {
            auto host = std::make_unique<WalkHost>(*view);
            QVERIFY(host->showActive());
            for (int step = 0; step <= stop && stopCount > 0; ++step)
                host->tab();
            QPointer<QWidget> focus = stopCount > 0 ? QApplication::focusWidget() : host->viewWindow();
            QVERIFY(focus);
            const bool ownKey = except.contains(focus->objectName())
                                || (key == Qt::Key_Return && (qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)));
            if (ownKey) {
                host.reset();
                cleanup();
                continue;
            }
            const QString where = walkDescribe(focus);
            const auto nameOf = [](const QAbstractButton* button) {
                return button->objectName().isEmpty() ? button->text() : button->objectName();
            };
            QStringList effects;
            for (QAbstractButton* button : host->viewWindow()->findChildren<QAbstractButton*>()) {
                connect(button, &QAbstractButton::clicked, this,
                        [&effects, name = nameOf(button)] { effects.append(name); });
            }
            // The focus on a push button of any kind: Return is that button's.
            auto* focusedButton = qobject_cast<QAbstractButton*>(focus.data());
            const bool onPushButton = focusedButton && !qobject_cast<QCheckBox*>(focusedButton)
                                      && !qobject_cast<QRadioButton*>(focusedButton)
                                      && !qobject_cast<KorvaneSwitch*>(focusedButton);
            const QString expectedEffect = key == Qt::Key_Return && onPushButton ? nameOf(focusedButton) : effect;
            WalkDialogEscape escape(qobject_cast<QDialog*>(host->viewWindow()), effects);
            QTest::keyClick(focus, Qt::Key(key));
            walkSettle();
            const QStringList expected = expectedEffect.isEmpty() ? QStringList{} : QStringList{expectedEffect};
            QVERIFY2(effects == expected,
                     qPrintable(u"focus on "_s + where + u": ["_s + effects.join(u", "_s) + u']'));
            host.reset();
            cleanup();
        }
    }

private:
    QList<QUrl> m_opened;
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneAccessibilityWalk)
#include "tst_KorvaneAccessibilityWalk.moc"
