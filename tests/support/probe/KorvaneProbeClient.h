#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <optional>

// The test's side of the probe (tests/support/probe/KorvaneTestProbe.cpp) that a test loads into
// a widget application it starts. One JSON line answers each request line:
//   find NAME     the visible widget with objectName NAME: {"name","class","x","y","w","h" (global,
//                 device pixels),"enabled","text","checked","window" (its top-level's objectName)},
//                 or null; "text" is a plain-text editor's text too; "text" and "checked" are null
//                 for widgets without them; a menu's "activeAction" is the text of its highlighted
//                 entry (null when none is); "windowPlace" {"x","y","w","h"} is where its window
//                 lies, "windowPainted" whether that window has been painted since it was last
//                 shown or resized (until then the screen does not show what the probe reports)
//   widgets       every visible widget that has an objectName, as above
//   tray          the tray icon's place {"name":"tray","x","y","w","h"} (and the window fields
//                 above when the icon is a widget of its own), or null
//   focus         where a key typed now goes: {"focusWindow" (whether the window system gives the
//                 keyboard to a window of the application), "window" (the active window), "popup"
//                 (the open popup, e.g. a menu: it takes every key the application gets), "widget"
//                 (the widget with the keyboard focus)}, each described as by find, or null
//   painted NAME  milliseconds from process start to the first paint of a widget named NAME, or null
//   stall start   starts measuring the GUI thread's stalls (a 10 ms timer; it wakes the program
//                 up, so it runs only between "stall start" and "stall stop"): null
//   stall         the longest stall in milliseconds since "stall start" (null when not measuring)
//   stall stop    the same, and stops measuring
// Anything else answers {"error": ...}.
class KorvaneProbeClient {
public:
    // Loads the probe into a program started with `environment` and has it listen on `socketPath`.
    static void addTo(QProcessEnvironment& environment, const QString& socketPath);
    // The probe's shared library.
    static QString libraryPath();

    explicit KorvaneProbeClient(QString socketPath);

    // Connects, retrying until the program's probe listens or `timeoutMs` passes.
    bool connectWithin(int timeoutMs);
    // One request and its answer; an undefined value when the probe did not answer in time (the
    // time grows with the build's time factor: the program answers from its main thread, which a
    // busy machine may hold for seconds while it lays out and paints a new window).
    QJsonValue request(const QString& line, int timeoutMs = 15000);

    std::optional<QJsonObject> find(const QString& name);
    QJsonArray widgets();
    std::optional<QRect> tray();
    // The "focus" answer; nothing when the probe did not answer.
    std::optional<QJsonObject> focus();
    std::optional<qint64> painted(const QString& name);

    static QRect rect(const QJsonObject& widget);

private:
    QString m_path;
    QLocalSocket m_socket;
};
