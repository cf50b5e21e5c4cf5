/*
 * Waits for widgets of the probed program to appear and, when asked, to hold still, by fetching
 * the whole widget list again and again with 100 ms pauses. waitFor(), settled() and inside()
 * supply a Pick, a function that selects widgets from one answer or writes down why it could not;
 * look() repeats it until the result will do or the time is up. A settled result needs two answers
 * in a row with equal places and painted windows. After a time-out, m_lastSeen holds the reason
 * from the last look.
 */
#include "KorvaneSettledWidgets.h"

#include <QDeadlineTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Without a "windowPlace" object this gives an empty rectangle at 0,0.
QRect settledWindowRect(const QJsonObject& widget)
{
    return KorvaneProbeClient::rect(widget.value(u"windowPlace"_s).toObject());
}

// Leaves out names starting with qt_, which Qt uses for its internal widgets, and cuts long lists:
// of 55 names the first 40 are shown, followed by "… (55 in all)".
QString settledShownNames(const QJsonArray& widgets)
{
    QStringList names;
    for (const QJsonValue& widget : widgets) {
        const QString name = widget.toObject().value(u"name"_s).toString();
        if (!name.startsWith(u"qt_"_s))
            names.append(name);
    }
    constexpr qsizetype most = 40;
    const qsizetype all = names.size();
    if (all > most)
        names = names.mid(0, most) << u"… (%1 in all)"_s.arg(all);
    return names.isEmpty() ? u"nothing"_s : names.join(u", "_s);
}

} // namespace

KorvaneSettledWidgets::KorvaneSettledWidgets(KorvaneProbeClient& probe)
    : m_probe(probe)
{
}

std::optional<QJsonObject> KorvaneSettledWidgets::findIn(const QJsonArray& widgets, const QString& name)
{
    // When several widgets share the name, the first in the probe's order wins.
    for (const QJsonValue& value : widgets) {
        const QJsonObject widget = value.toObject();
        if (widget.value(u"name"_s).toString() == name)
            return widget;
    }
    return std::nullopt;
}

// The places are global, so a widget of another window lying over the container could seem to be
// inside it; comparing the windows rules that out. The widget must lie wholly inside: a container
// at (0,0 100x50) takes one at (10,10 20x20) but not one at (90,10 20x20), which sticks out on the
// right. The order of `inner` gives no preference.
std::optional<QJsonObject> KorvaneSettledWidgets::insideIn(const QJsonArray& widgets, const QString& outer,
                                                           const QStringList& inner)
{
    const auto container = findIn(widgets, outer);
    if (!container)
        return std::nullopt;
    const QRect area = KorvaneProbeClient::rect(*container);
    for (const QJsonValue& value : widgets) {
        const QJsonObject widget = value.toObject();
        if (inner.contains(widget.value(u"name"_s).toString())
            && widget.value(u"window"_s) == container->value(u"window"_s)
            && area.contains(KorvaneProbeClient::rect(widget)))
            return widget;
    }
    return std::nullopt;
}

// Fields that are null or missing leave no trace in the text: a widget without "enabled" is not
// called disabled, and "text" and "checked" are added only when they hold a string or a boolean.
QString KorvaneSettledWidgets::describe(const QJsonObject& widget)
{
    const QRect place = KorvaneProbeClient::rect(widget);
    QString text = u"%1 at (%2,%3 %4x%5)%6, window %7 at (%8,%9 %10x%11) %12"_s
                       .arg(widget.value(u"name"_s).toString())
                       .arg(place.x())
                       .arg(place.y())
                       .arg(place.width())
                       .arg(place.height())
                       .arg(widget.value(u"enabled"_s).toBool(true) ? QString() : u" disabled"_s)
                       .arg(widget.value(u"window"_s).toString())
                       .arg(settledWindowRect(widget).x())
                       .arg(settledWindowRect(widget).y())
                       .arg(settledWindowRect(widget).width())
                       .arg(settledWindowRect(widget).height())
                       .arg(widget.value(u"windowPainted"_s).toBool() ? u"painted"_s : u"not painted since shown or resized"_s);
    if (widget.value(u"text"_s).isString())
        text += u", text \"%1\""_s.arg(widget.value(u"text"_s).toString());
    if (widget.value(u"checked"_s).isBool())
        text += widget.value(u"checked"_s).toBool() ? u", checked"_s : u", not checked"_s;
    return text;
}

std::optional<QJsonObject> KorvaneSettledWidgets::look(const Pick& pick, int timeoutMs, bool settledOnly)
{
    // A negative time would never expire, so it becomes 1 ms. The time is checked after a look, so
    // there is at least one look, and a slow answer that arrives late still counts.
    const QDeadlineTimer deadline(qMax(1, timeoutMs));
    // The places of the picked widgets and their windows in the answer before, when they were
    // painted there.
    std::optional<QList<QRect>> before;
    QString seen;
    while (true) {
        const QJsonValue answer = m_probe.request(u"widgets"_s);
        // A silent probe breaks the run of equal looks, as a missing widget does further down.
        if (!answer.isArray()) {
            seen = u"the probe did not answer"_s;
            before.reset();
        } else if (const auto picked = pick(answer.toArray(), &seen)) {
            // Without settledOnly the first pick is enough, painted or not.
            if (!settledOnly)
                return picked->constFirst();
            QList<QRect> places;
            bool painted = true;
            QStringList described;
            for (const QJsonObject& widget : *picked) {
                // The window's place is compared too, because a window can still be growing while
                // the widget in it stays put.
                places << KorvaneProbeClient::rect(widget) << settledWindowRect(widget);
                painted = painted && widget.value(u"windowPainted"_s).toBool();
                described.append(describe(widget));
            }
            // `before` is empty on the first look and so equals nothing. A widget seen at y 10,
            // then at y 30, then at y 30 again is returned on the third look.
            if (painted && before == places)
                return picked->constFirst();
            seen = described.join(u"; "_s) + (painted ? u" (not yet at the same place twice)"_s : QString());
            // Places seen before painting are forgotten, so both matching looks have to be painted
            // ones.
            before = painted ? std::optional(places) : std::nullopt;
        } else {
            before.reset();
        }
        // A wait that succeeds leaves m_lastSeen as it was.
        if (deadline.hasExpired()) {
            m_lastSeen = seen;
            return std::nullopt;
        }
        // qWait runs the test's own event loop, so its timers and sockets go on working between
        // looks.
        QTest::qWait(100);
    }
}

KorvaneSettledWidgets::Pick KorvaneSettledWidgets::named(const QString& name, const Ready& ready)
{
    // Captures copies, because the returned function outlives this call's parameters.
    return [name, ready](const QJsonArray& widgets, QString* seen) -> std::optional<QList<QJsonObject>> {
        const auto widget = findIn(widgets, name);
        // A widget without width or height counts as not there yet, though the reason then
        // describes it instead of listing what is shown.
        if (!widget || widget->value(u"w"_s).toInt() <= 0 || widget->value(u"h"_s).toInt() <= 0) {
            *seen = widget ? describe(*widget) : name + u" not shown; shown: "_s + settledShownNames(widgets);
            return std::nullopt;
        }
        // An empty `ready` accepts the widget in any state.
        if (ready && !ready(*widget)) {
            *seen = describe(*widget) + u" (not in the state waited for)"_s;
            return std::nullopt;
        }
        return QList<QJsonObject>{*widget};
    };
}

std::optional<QJsonObject> KorvaneSettledWidgets::waitFor(const QString& name, int timeoutMs, const Ready& ready)
{
    return look(named(name, ready), timeoutMs, false);
}

std::optional<QJsonObject> KorvaneSettledWidgets::settled(const QString& name, int timeoutMs, const Ready& ready)
{
    return look(named(name, ready), timeoutMs, true);
}

std::optional<QJsonObject> KorvaneSettledWidgets::inside(const QString& outer, const QStringList& inner, int timeoutMs,
                                                         bool settledOnly, const Ready& ready)
{
    // Capturing by reference works here because look() is done with the function before inside()
    // returns.
    return look(
        [&](const QJsonArray& widgets, QString* seen) -> std::optional<QList<QJsonObject>> {
            const auto container = findIn(widgets, outer);
            if (!container) {
                *seen = outer + u" not shown; shown: "_s + settledShownNames(widgets);
                return std::nullopt;
            }
            const auto widget = insideIn(widgets, outer, inner);
            if (!widget) {
                // Widgets with a wanted name that lie outside the container or in another window
                // go into the reason, which tells a misplaced widget from an absent one.
                QStringList elsewhere;
                for (const QJsonValue& value : widgets) {
                    if (inner.contains(value.toObject().value(u"name"_s).toString()))
                        elsewhere.append(describe(value.toObject()));
                }
                *seen = describe(*container) + u", with no "_s + inner.join(u" or "_s) + u" inside it"_s
                    + (elsewhere.isEmpty() ? QString() : u"; elsewhere: "_s + elsewhere.join(u"; "_s));
                return std::nullopt;
            }
            if (ready && !ready(*widget)) {
                *seen = describe(*widget) + u" (not in the state waited for)"_s;
                return std::nullopt;
            }
            // look() returns the first entry, so the widget comes before its container. The
            // container is in the list so that a settled wait also needs it to hold still.
            return QList<QJsonObject>{*widget, *container};
        },
        timeoutMs, settledOnly);
}
