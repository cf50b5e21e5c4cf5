/*
 * Picks the site's base address from an ordered list of candidates and builds the documentation
 * links by appending fixed paths to it. The links use the base kept for the process, and link()
 * checks the joined result once more.
 */
#include "KorvaneSiteLinks.h"

#include "KorvaneBundleInfo.h"
#include "KorvaneText.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace KorvaneSiteLinks {

QString resolveBaseURLString(const std::optional<QString>& environmentValue, const QVariantMap& infoDictionary)
{
    QStringList candidates;
    if (environmentValue)
        candidates.append(*environmentValue);
    const QVariant fromInfo = infoDictionary.value(u"KorvaneSiteURL"_s);
    // A missing key gives an invalid QVariant, which fails this test just like a value of another
    // type.
    if (fromInfo.typeId() == QMetaType::QString)
        candidates.append(fromInfo.toString());

    for (const QString& candidate : std::as_const(candidates)) {
        QString base = KorvaneText::trimmed(candidate);
        // The prefix test is case-sensitive. An empty environment value fails it too, so the next
        // candidate gets its turn.
        if (!base.startsWith(u"http"))
            continue;
        // The paths start with "/", so a slash kept here would be doubled in the link.
        if (base.endsWith(u'/'))
            base.chop(1);
        return base;
    }
    return productSiteURL.toString();
}

QString baseURLString()
{
    // Initialised once, so later changes to the environment have no effect.
    static const QString base = [] {
        std::optional<QString> environmentValue;
        if (qEnvironmentVariableIsSet("KORVANE_SITE_URL"))
            environmentValue = qEnvironmentVariable("KORVANE_SITE_URL");
        return resolveBaseURLString(environmentValue, KorvaneBundleInfo::dictionary());
    }();
    return base;
}

QUrl link(const QString& baseURLString, QStringView path)
{
    // Joined as text before parsing, so that "#router" in a path is read as the fragment.
    QString text = baseURLString;
    text += path;
    const QUrl url(text, QUrl::StrictMode);
    // The prefix test alone lets a base of just "http" through; joined, "http/docs/publications"
    // has no scheme and is relative, so the fallback is used.
    if (url.isValid() && !url.isRelative() && !url.host().isEmpty())
        return url;
    QString fallback = productSiteURL.toString();
    fallback += path;
    return QUrl(fallback, QUrl::StrictMode);
}

QUrl link(QStringView path)
{
    return link(baseURLString(), path);
}

QUrl localListenersDocumentation()
{
    return link(u"/docs/configuration#router");
}

QUrl profileDefaultsDocumentation()
{
    return link(u"/docs/configuration#profiles");
}

QUrl publicationsDocumentation()
{
    return link(u"/docs/publications");
}

} // namespace KorvaneSiteLinks
