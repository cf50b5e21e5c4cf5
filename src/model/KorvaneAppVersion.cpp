/*
 * Turns a loosely typed dictionary of build facts into an identity whose fields all hold some
 * text. Each value passes through a chain of checks, from type and trimming to length and, for the
 * commit and build id, hexadecimal form. The commit must be settled before the build id, which may
 * be derived from it.
 */
#include "KorvaneAppVersion.h"

#include "KorvaneBundleInfo.h"
#include "KorvaneText.h"

using namespace Qt::StringLiterals;

namespace {

const QString dirtySuffix = u"-dirty"_s;

// Every byte of the text's UTF-8 form is 0-9 or a-f. An empty text passes; callers check length.
bool isLowerHex(const QString& text)
{
    // Characters outside ASCII become bytes of 0x80 and above, so digits from other scripts are
    // refused.
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A lower-cased text split into its body and whether it ended in "-dirty".
struct DirtySplit {
    QString body;
    bool dirty = false;
};

// Expects lower-cased text, as the suffix comparison is case-sensitive. Only one suffix is
// removed: "abc-dirty-dirty" leaves "abc-dirty", which isLowerHex() then refuses.
DirtySplit splitDirty(const QString& lowered)
{
    if (lowered.endsWith(dirtySuffix))
        return {lowered.chopped(dirtySuffix.size()), true};
    return {lowered, false};
}

QString withDirty(const QString& body, bool dirty)
{
    return dirty ? body + dirtySuffix : body;
}

} // namespace

std::optional<QString> KorvaneAppVersion::nonEmptyString(const QVariant& value)
{
    // The type is compared, not converted, so a number such as 5 is refused instead of becoming
    // "5". A missing key yields an invalid QVariant and ends here too.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = KorvaneText::trimmed(value.toString());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> KorvaneAppVersion::boundedString(const QVariant& value, qsizetype maximumLength)
{
    auto text = nonEmptyString(value);
    if (text && KorvaneText::characterCount(*text) > maximumLength)
        return std::nullopt;
    return text;
}

QString KorvaneAppVersion::canonicalCommit(const QVariant& value)
{
    // 70 is the longest accepted form: 64 digits plus the 6 characters of "-dirty".
    const auto text = boundedString(value, 70);
    if (!text)
        return u"unknown"_s;
    const DirtySplit split = splitDirty(text->toLower());
    const qsizetype length = KorvaneText::characterCount(split.body);
    // The lower bound also stops an empty body, as from a bare "-dirty", which isLowerHex() alone
    // would accept.
    if (length < 7 || length > 64 || !isLowerHex(split.body))
        return u"unknown"_s;
    return withDirty(split.body, split.dirty);
}

std::optional<QString> KorvaneAppVersion::canonicalBuildID(const QVariant& value)
{
    // 18 leaves room for 12 digits plus the 6 characters of "-dirty".
    const auto text = boundedString(value, 18);
    if (!text)
        return std::nullopt;
    const DirtySplit split = splitDirty(text->toLower());
    if (KorvaneText::characterCount(split.body) != 12 || !isLowerHex(split.body))
        return std::nullopt;
    return withDirty(split.body, split.dirty);
}

KorvaneAppVersion KorvaneAppVersion::fromInfoDictionary(const QVariantMap& info)
{
    KorvaneAppVersion identity;
    identity.version = nonEmptyString(info.value(u"CFBundleShortVersionString"_s)).value_or(u"dev"_s);
    identity.buildNumber = nonEmptyString(info.value(u"CFBundleVersion"_s)).value_or(u"unknown"_s);
    identity.buildCommit = canonicalCommit(info.value(u"KorvaneBuildCommit"_s));

    if (const auto buildID = canonicalBuildID(info.value(u"KorvaneBuildID"_s))) {
        identity.buildID = *buildID;
    } else {
        // Without a build id of its own, a build is named by the first 12 digits of its commit.
        const DirtySplit split = splitDirty(identity.buildCommit);
        // A 40-digit commit ending in "-dirty" gives its first 12 digits plus "-dirty", so the
        // mark survives the cut. A 7-digit commit is too short, and the fallback "unknown" fails
        // both tests.
        if (split.body.size() >= 12 && isLowerHex(split.body))
            identity.buildID = withDirty(split.body.left(12), split.dirty);
        else
            identity.buildID = u"unknown"_s;
    }

    identity.buildDate = boundedString(info.value(u"KorvaneBuildDate"_s), 64).value_or(u"unknown"_s);
    identity.buildChannel = boundedString(info.value(u"KorvaneBuildChannel"_s), 32).value_or(u"unknown"_s);
    return identity;
}

KorvaneAppVersion KorvaneAppVersion::current()
{
    return fromInfoDictionary(KorvaneBundleInfo::dictionary());
}
