#pragma once

#include <QString>

#include <optional>

// Request paths of the control API. Names and query values come from users and from the service,
// so they are percent-encoded as single components: whatever they contain, a name addresses one
// item and a target is one query value. A peer that decodes percent-encoding sees the text
// unchanged.
namespace KorvaneAPIPaths {

inline constexpr QStringView profiles = u"/api/profiles";
inline constexpr QStringView tunnels = u"/api/tunnels";
inline constexpr QStringView publications = u"/api/publications";

// `name` as one path segment: everything but letters, digits, "-", ".", "_", "~", the
// sub-delimiters "!$&'()*+,;=" and ":", "@" is percent-encoded as UTF-8, "/" included.
QString pathSegment(const QString& name);

// `value` as one query value: "&", "=", "+", "?", "#", "%", ";", blanks and every non-ASCII
// character are encoded; letters, digits, "-", ".", "_", "~", ":", "/", "@", "!", "$", "'",
// "(", ")", "*" and "," stay as they are.
QString queryValue(const QString& value);

// collection + "/" + the encoded name. Nothing for a name that cannot address an item: an empty
// name would address the collection itself, and "." and ".." are path steps that URL handling
// folds away however they are encoded ("/api/tunnels/../start" is "/api/start").
std::optional<QString> itemPath(QStringView collection, const QString& name);

// The item path followed by an action such as "/start"; nothing where itemPath gives nothing.
std::optional<QString> actionPath(QStringView collection, const QString& name, QStringView action);

// The route report request for a host name or URL.
QString diagnosePath(const QString& target);

} // namespace KorvaneAPIPaths
