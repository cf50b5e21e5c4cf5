#pragma once

#include <QString>

#include <optional>

// The identity of one run of the application: a session id fixed for the life of the process and
// the id of this application component's instance. Both travel with every request to the local
// service and stamp the activity log.
//
// Both are the canonical lower-case text of a UUID (8-4-4-4-12 hexadecimal digits). Given values
// are normalised: one that reads as a UUID in either case is kept in lower case, anything else is
// replaced by a fresh random UUID, so the fields are always well-formed.
class KorvaneDiagnosticSession {
public:
    KorvaneDiagnosticSession(const QString& sessionID, const QString& componentInstanceID);

    // Two fresh random ids; the application makes exactly one of these per process.
    static KorvaneDiagnosticSession fresh();

    const QString& sessionID() const { return m_sessionID; }
    const QString& componentInstanceID() const { return m_componentInstanceID; }

    bool operator==(const KorvaneDiagnosticSession&) const = default;

private:
    QString m_sessionID;
    QString m_componentInstanceID;
};

namespace KorvaneUUID {

// The lower-case canonical text of a fresh random UUID.
QString freshText();

// The lower-case canonical text of `text` when it is a UUID in the 8-4-4-4-12 form (either case,
// no braces, no surrounding blanks); nothing otherwise.
std::optional<QString> canonicalText(const QString& text);

} // namespace KorvaneUUID
