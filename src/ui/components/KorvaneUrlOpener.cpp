/*
 * Checks a URL, passes it to a replaceable launcher or else to the desktop opener, and reports the
 * outcome through an optional callback. A URL that fails the check is logged and reaches neither.
 * Refusals and the launcher's answers are queued through answerLater(), while the desktop's answer
 * is forwarded when it arrives. The log sink and the launcher are shared by the whole process and
 * set without locking.
 */
#include "KorvaneUrlOpener.h"

#include "KorvaneDesktopOpener.h"
#include "KorvaneLoopback.h"
#include "KorvaneText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace {

// A local static is built on first use, so it is ready even for a call made during static
// initialisation.
KorvaneUrlOpener::LogSink& sink()
{
    static KorvaneUrlOpener::LogSink value;
    return value;
}

KorvaneUrlOpener::Launcher& launcher()
{
    static KorvaneUrlOpener::Launcher value;
    return value;
}

void log(const QString& line)
{
    if (sink())
        sink()(line);
    else
        qWarning().noquote() << line;
}

// The placeholders keep both fields in the line: a mailto link gives "scheme=mailto host=(none)".
QString schemeAndHost(const QUrl& url)
{
    const QString scheme = url.scheme().isEmpty() ? u"(none)"_s : url.scheme();
    const QString host = url.host().isEmpty() ? u"(none)"_s : url.host();
    return u"scheme="_s + scheme + u" host="_s + host;
}

// Runs `done` on a later turn of the event loop, unless `context` was given and is gone by then.
void answerLater(QObject* context, KorvaneUrlOpener::Done done, KorvaneOpenResult result)
{
    if (!done)
        return;
    // Qt drops a queued call when its receiver is destroyed first, which is what ties the answer
    // to the context. Without one, the application object is the receiver.
    QMetaObject::invokeMethod(
        context ? context : QCoreApplication::instance(), [done = std::move(done), result] { done(result); },
        Qt::QueuedConnection);
}

} // namespace

bool KorvaneUrlOpener::isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (KorvaneText::httpsURL(url.toString(QUrl::FullyEncoded)))
        return true;
    // Neither the port nor the path is looked at here.
    return url.scheme().toLower() == u"http" && KorvaneLoopback::allowedHosts().contains(url.host().toLower());
}

QString KorvaneUrlOpener::refusalLine(const QUrl& url)
{
    return u"[GUI] refused to open a link that is neither https nor http to this computer: "_s + schemeAndHost(url);
}

QString KorvaneUrlOpener::notOpenedLine(const QUrl& url)
{
    return u"[GUI] the desktop did not open a link: "_s + schemeAndHost(url);
}

QString KorvaneUrlOpener::tooManyWaitingLine(const QUrl& url)
{
    return u"[GUI] did not hand a link to the desktop, which has not yet answered for %1 earlier ones: "_s.arg(
               KorvaneDesktopOpener::waitingLimit)
        + schemeAndHost(url);
}

void KorvaneUrlOpener::open(const QUrl& url, QObject* context, Done done)
{
    if (!isAllowed(url)) {
        log(refusalLine(url));
        answerLater(context, std::move(done), KorvaneOpenResult::notOpened);
        return;
    }
    if (launcher()) {
        // The launcher itself runs before open() returns; only its answer waits for the event
        // loop.
        answerLater(context, std::move(done),
                    launcher()(url) ? KorvaneOpenResult::opened : KorvaneOpenResult::notOpened);
        return;
    }
    // The failure is logged whether or not the caller is still there to hear of it.
    const QPointer<QObject> guard(context);
    // A null guard alone could mean that no context was given or that it has since been destroyed.
    // Only the second case must silence the callback.
    const bool hasContext = context != nullptr;
    KorvaneDesktopOpener::open(url, nullptr, [url, guard, hasContext, done = std::move(done)](KorvaneOpenResult result) {
        if (result == KorvaneOpenResult::notOpened)
            log(notOpenedLine(url));
        else if (result == KorvaneOpenResult::tooManyWaiting)
            log(tooManyWaitingLine(url));
        if (done && (!hasContext || guard))
            done(result);
    });
}

void KorvaneUrlOpener::setLogSink(LogSink value) { sink() = std::move(value); }

void KorvaneUrlOpener::setLauncher(Launcher value) { launcher() = std::move(value); }
