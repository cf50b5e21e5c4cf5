#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QObject;

// Hands a URL (a web page, a local folder) to the desktop and learns whether the desktop opened
// it. Main thread.
//
// Where Qt would open the URL with xdg-open (the X11 and Wayland platforms, outside a Flatpak or
// Snap sandbox), Qt learns only that xdg-open started, not whether it found anything to open the
// URL with. Here xdg-open runs as a child process, with the URL as its one argument (never
// through a shell), and its exit status decides: a non-zero status, a crash or a program that
// does not start counts as not opened. Some openers hand the URL on and exit; others (a browser
// started in the foreground) run until the program they started closes. So an opener still
// running after settleTime counts as opened: it is left to end on its own, is never killed and
// never waited for, and deletes itself when it ends.
//
// Inside a sandbox Qt opens the URL through the desktop portal, and on other platforms, or where
// there is no xdg-open, through its own route: QDesktopServices decides, and its answer is the
// result.
class KorvaneDesktopOpener {
public:
    using Done = std::function<void(bool opened)>;

    static constexpr std::chrono::milliseconds settleTime{5000};
    // Openers running at once; one more is refused (not opened) rather than queued.
    static constexpr int runningLimit = 8;

    // Opens `url`. `done` runs once on the main thread, always after open() has returned, with
    // whether the URL was opened; it does not run when `context` was given and has been
    // destroyed by then.
    static void open(const QUrl& url, QObject* context, Done done);

    // Whether Qt would go through the desktop portal: a Flatpak (/.flatpak-info) or Snap ($SNAP)
    // sandbox.
    static bool isSandboxed();
    // Opener processes that have not ended yet (counted openers left running included).
    static int runningOpeners();

    // For tests: runs `program` in place of xdg-open on every platform outside a sandbox; an
    // empty program goes back to the rule above. And a settle time other than settleTime.
    static void setProgram(const QString& program);
    static void setSettleTimeForTests(std::chrono::milliseconds time);
};
