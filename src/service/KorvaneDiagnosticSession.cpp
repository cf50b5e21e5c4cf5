/*
 * Makes and checks UUID texts: the session's constructor passes both given ids through
 * normalised(), which tries canonicalText() and falls back to freshText(), so a malformed id never
 * makes construction fail.
 */
#include "KorvaneDiagnosticSession.h"

#include <QUuid>

namespace KorvaneUUID {

QString freshText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

std::optional<QString> canonicalText(const QString& text)
{
    // QUuid alone also takes braces and other spellings; the ids we accept are the plain form.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Dashes follow groups of 8, 4, 4 and 4 digits: index 8, then 8 + 1 + 4 = 13, 18 and 23.
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPlace) {
            if (c != u'-')
                return std::nullopt;
        } else if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) {
            return std::nullopt;
        }
    }
    const QUuid uuid = QUuid::fromString(text);
    // fromString() also returns the null UUID for text it cannot parse, so a null result is
    // accepted only when the text spells it out.
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

} // namespace KorvaneUUID

namespace {

QString normalised(const QString& text)
{
    const std::optional<QString> canonical = KorvaneUUID::canonicalText(text);
    return canonical ? *canonical : KorvaneUUID::freshText();
}

} // namespace

KorvaneDiagnosticSession::KorvaneDiagnosticSession(const QString& sessionID, const QString& componentInstanceID)
    : m_sessionID(normalised(sessionID))
    , m_componentInstanceID(normalised(componentInstanceID))
{
}

KorvaneDiagnosticSession KorvaneDiagnosticSession::fresh()
{
    // Both texts are already canonical, so normalised() keeps them unchanged.
    return {KorvaneUUID::freshText(), KorvaneUUID::freshText()};
}
