#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class KorvaneSleeping;
class QObject;

// How handing a URL to the desktop came out.
enum class KorvaneOpenResult {
    // The desktop opened it (or its opener still ran after the settle time).
    opened,
    // The desktop found nothing to open it with, or it was not a URL the opener may be given.
    notOpened,
    // Not handed to the desktop at all: KorvaneDesktopOpener::waitingLimit earlier ones have had
    // no answer from it yet. Ours, not the desktop's: a moment later it may well work.
    tooManyWaiting,
};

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
// Only openers still waiting for that answer are bounded (waitingLimit); one already judged
// opened no longer counts, however long it runs.
//
// Inside a sandbox Qt opens the URL through the desktop portal, and on other platforms, or where
// there is no xdg-open, through its own route: QDesktopServices decides, and its answer is the
// result.
//
// Only a URL with a scheme, or a local file or folder given by its absolute path, is handed on:
// the opener never gets text that it could take for an option ("-h") or for a relative path.
class KorvaneDesktopOpener {
public:
    using Done = std::function<void(KorvaneOpenResult result)>;

    static constexpr std::chrono::milliseconds settleTime{5000};
    // Openers not yet judged; one more URL is not handed on (tooManyWaiting) rather than queued.
    static constexpr int waitingLimit = 8;

    // Opens `url`. `done` runs once on the main thread, always after open() has returned, with
    // how it came out; it does not run when `context` was given and has been destroyed by then.
    static void open(const QUrl& url, QObject* context, Done done);

    // Whether `url` may be handed to an opener: a URL with a scheme, or a local file whose path
    // is absolute. Anything else is not opened.
    static bool canHandOn(const QUrl& url);
    // Whether Qt would go through the desktop portal: a Flatpak (/.flatpak-info) or Snap ($SNAP)
    // sandbox.
    static bool isSandboxed();
    // Opener processes that have not ended yet (those judged opened and left running included).
    static int runningOpeners();
    // Opener processes whose answer has not come yet: the ones waitingLimit bounds.
    static int waitingOpeners();
    // What the user is told when a URL was not handed on because of waitingLimit.
    static QString tooManyWaitingMessage();

    // For tests: runs `program` in place of xdg-open on every platform outside a sandbox; an
    // empty program goes back to the rule above. And the sleeper that times settleTime (a
    // virtual one); none goes back to the event loop's timers.
    static void setProgram(const QString& program);
    static void setSleepingForTests(std::shared_ptr<KorvaneSleeping> sleeping);
};
