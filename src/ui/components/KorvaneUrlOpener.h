#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The one way a window hands a URL to the desktop. It opens https URLs with a host, and http
// URLs only when the host is a loopback address (127.0.0.1, localhost, ::1); anything else is
// refused with one activity-log line and never reaches the desktop. Main thread.
class KorvaneUrlOpener {
public:
    // Where a refusal is written; the application points it at the store's activity log.
    // Without a sink a refusal is a warning on the console.
    using LogSink = std::function<void(const QString& line)>;
    // What actually opens a checked URL; QDesktopServices::openUrl unless replaced (tests).
    using Launcher = std::function<bool(const QUrl& url)>;

    // Whether the URL may be opened.
    static bool isAllowed(const QUrl& url);
    // Opens the URL when it is allowed; false when it was refused or the desktop failed.
    static bool open(const QUrl& url);

    static void setLogSink(LogSink sink);
    static void setLauncher(Launcher launcher);
    // The line a refused URL is logged with. It names the scheme and host only: the rest of a
    // URL (query, user info) may carry something that does not belong in a log.
    static QString refusalLine(const QUrl& url);
};
