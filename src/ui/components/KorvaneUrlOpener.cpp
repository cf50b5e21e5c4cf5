#include "KorvaneUrlOpener.h"

#include "KorvaneLoopback.h"
#include "KorvaneText.h"

#include <QDesktopServices>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace {

KorvaneUrlOpener::LogSink& sink()
{
    static KorvaneUrlOpener::LogSink value;
    return value;
}

KorvaneUrlOpener::Launcher& launcher()
{
    static KorvaneUrlOpener::Launcher value = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return value;
}

} // namespace

bool KorvaneUrlOpener::isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (KorvaneText::httpsURL(url.toString(QUrl::FullyEncoded)))
        return true;
    return url.scheme().toLower() == u"http" && KorvaneLoopback::allowedHosts().contains(url.host().toLower());
}

QString KorvaneUrlOpener::refusalLine(const QUrl& url)
{
    const QString scheme = url.scheme().isEmpty() ? u"(none)"_s : url.scheme();
    const QString host = url.host().isEmpty() ? u"(none)"_s : url.host();
    return u"[GUI] refused to open a link that is neither https nor http to this computer: scheme="_s + scheme
        + u" host="_s + host;
}

bool KorvaneUrlOpener::open(const QUrl& url)
{
    if (!isAllowed(url)) {
        const QString line = refusalLine(url);
        if (sink())
            sink()(line);
        else
            qWarning().noquote() << line;
        return false;
    }
    return launcher()(url);
}

void KorvaneUrlOpener::setLogSink(LogSink value) { sink() = std::move(value); }

void KorvaneUrlOpener::setLauncher(Launcher value)
{
    launcher() = value ? std::move(value) : Launcher([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}
