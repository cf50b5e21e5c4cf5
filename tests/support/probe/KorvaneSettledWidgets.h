#pragma once

#include "KorvaneProbeClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Looks at a probed application's widgets the way a test that clicks or types must: each look
// is one probe answer (a widget and the field it lies in come from the same one), a look that
// does not find what it expects looks again until its time bound, and a place to act on is
// given only once its window has been painted and the place held over two answers in a row. When
// a look gives up, lastSeen() says what the last answer showed.
class KorvaneSettledWidgets {
public:
    using Ready = std::function<bool(const QJsonObject&)>;

    explicit KorvaneSettledWidgets(KorvaneProbeClient& probe);

    // The visible widget `name` once `ready` holds for it (a time-out in milliseconds of the
    // test's own, scaled by the caller).
    std::optional<QJsonObject> waitFor(const QString& name, int timeoutMs, const Ready& ready = {});
    // The same, in a painted window, at the place it had in the answer before.
    std::optional<QJsonObject> settled(const QString& name, int timeoutMs, const Ready& ready = {});
    // The visible widget named one of `inner` that lies inside the visible widget `outer` (a form
    // field's editor), both from one answer; with `settledOnly`, as settled() for both.
    std::optional<QJsonObject> inside(const QString& outer, const QStringList& inner, int timeoutMs,
                                      bool settledOnly = false, const Ready& ready = {});

    // What the last look that gave up saw.
    QString lastSeen() const { return m_lastSeen; }

    // The visible widget `name` in one answer of "widgets".
    static std::optional<QJsonObject> findIn(const QJsonArray& widgets, const QString& name);
    // The widget named one of `inner` inside the widget `outer`, in one answer of "widgets".
    static std::optional<QJsonObject> insideIn(const QJsonArray& widgets, const QString& outer, const QStringList& inner);
    // A short account of a widget for a failure message: name, place, window state, text.
    static QString describe(const QJsonObject& widget);

private:
    // The widgets a look is after, the one it answers with first; or nothing, with what it saw.
    using Pick = std::function<std::optional<QList<QJsonObject>>(const QJsonArray& widgets, QString* seen)>;
    std::optional<QJsonObject> look(const Pick& pick, int timeoutMs, bool settledOnly);
    static Pick named(const QString& name, const Ready& ready);

    KorvaneProbeClient& m_probe;
    QString m_lastSeen;
};
