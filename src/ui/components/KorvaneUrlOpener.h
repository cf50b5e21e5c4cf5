#pragma once

#include "KorvaneDesktopOpener.h"

#include <QString>
#include <QUrl>

#include <functional>

class QObject;

// The one way a window hands a URL to the desktop. It opens https URLs with a host, and http
// URLs only when the host is a loopback address (127.0.0.1, localhost, ::1); anything else is
// refused with one activity-log line and never reaches the desktop. The desktop's answer comes
// later (see KorvaneDesktopOpener): an opener that found nothing to open the URL with is a
// failure, logged with the URL's scheme and host; so is a URL not handed to the desktop because
// too many earlier ones still wait for its answer, with a line that says so. Main thread.
class KorvaneUrlOpener {
public:
    // Where a refusal or a failure is written; the application points it at the store's
    // activity log. Without a sink the line is a warning on the console.
    using LogSink = std::function<void(const QString& line)>;
    // What opens a checked URL in place of the desktop (tests): it answers at once.
    using Launcher = std::function<bool(const QUrl& url)>;
    using Done = std::function<void(KorvaneOpenResult result)>;

    // Whether the URL may be opened.
    static bool isAllowed(const QUrl& url);
    // Opens the URL when it is allowed. `done` runs once, on the main thread and always after
    // open() has returned, with how it came out (notOpened for a refused URL too); it does not
    // run when `context` was given and has been destroyed by then.
    static void open(const QUrl& url, QObject* context = nullptr, Done done = {});

    static void setLogSink(LogSink sink);
    // An empty launcher goes back to the desktop.
    static void setLauncher(Launcher launcher);
    // The line a refused URL is logged with. It names the scheme and host only: the rest of a
    // URL (query, user info) may carry something that does not belong in a log.
    static QString refusalLine(const QUrl& url);
    // The line a URL the desktop did not open is logged with; scheme and host only, likewise.
    static QString notOpenedLine(const QUrl& url);
    // The line a URL not handed to the desktop (KorvaneOpenResult::tooManyWaiting) is logged with.
    static QString tooManyWaitingLine(const QUrl& url);
};
