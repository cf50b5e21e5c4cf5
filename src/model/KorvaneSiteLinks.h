#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The product web site's base address and the documentation links built on it. The base address
// can be replaced by the environment variable "KORVANE_SITE_URL" and, after it, by the build fact
// "KorvaneSiteURL"; without either it is the built-in address below.
namespace KorvaneSiteLinks {

// The product web site's own address, the last fallback of the base address.
inline constexpr QStringView productSiteURL = u"https://korvane.example";

// The base address of this process, worked out on first use and then kept.
QString baseURLString();

// The base address from these candidates, in this order: the environment value, then the
// information dictionary's "KorvaneSiteURL" when it is a text. Each is trimmed; the first that
// starts with "http" wins, less one trailing "/"; when none does, productSiteURL.
QString resolveBaseURLString(const std::optional<QString>& environmentValue, const QVariantMap& infoDictionary);

// The base address followed directly by the path, read as a URL. An override that does not form
// an absolute URL with the path gives the same path on productSiteURL instead.
QUrl link(const QString& baseURLString, QStringView path);
QUrl link(QStringView path);

QUrl localListenersDocumentation();
QUrl profileDefaultsDocumentation();
QUrl publicationsDocumentation();

} // namespace KorvaneSiteLinks
