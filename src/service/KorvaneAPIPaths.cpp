#include "KorvaneAPIPaths.h"

#include <QUrl>

namespace KorvaneAPIPaths {

QString pathSegment(const QString& name)
{
    // Unpaired surrogates cannot be encoded as they are; toUtf8 turns them into U+FFFD, which is
    // then encoded like any other character (never sent raw).
    return QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArrayLiteral("!$&'()*+,;=:@")));
}

QString queryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(":/@!$'()*,")));
}

std::optional<QString> itemPath(QStringView collection, const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    return collection.toString() + u'/' + pathSegment(name);
}

std::optional<QString> actionPath(QStringView collection, const QString& name, QStringView action)
{
    const std::optional<QString> item = itemPath(collection, name);
    if (!item)
        return std::nullopt;
    return *item + action.toString();
}

QString diagnosePath(const QString& target)
{
    return QStringLiteral("/api/reports/path?target=") + queryValue(target) + QStringLiteral("&netcheck=true&ping_count=3");
}

} // namespace KorvaneAPIPaths
