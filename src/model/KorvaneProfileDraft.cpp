#include "KorvaneProfileDraft.h"

namespace {

bool isLowerOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool isNameCharacter(QChar c)
{
    return isLowerOrDigit(c) || c == u'_' || c == u'-';
}

bool isHostnameCharacter(QChar c)
{
    return isLowerOrDigit(c) || (c >= u'A' && c <= u'Z') || c == u'-';
}

} // namespace

bool KorvaneProfileDraft::isValidProfileName(const QString& name)
{
    // Every allowed character is a single ASCII code unit, so code units count characters here.
    if (name.isEmpty() || name.size() > 63)
        return false;
    if (!isLowerOrDigit(name.front()))
        return false;
    return std::all_of(name.cbegin(), name.cend(), isNameCharacter);
}

bool KorvaneProfileDraft::isValidHostname(const QString& host)
{
    if (host.isEmpty())
        return true;
    if (host.size() > 63 || host.startsWith(u'-') || host.endsWith(u'-'))
        return false;
    return std::all_of(host.cbegin(), host.cend(), isHostnameCharacter);
}
