#pragma once

#include <QMetaType>
#include <QString>

// The local service's state as the application sees it. An error carries the sentence shown to
// the user; two errors are equal only when their sentences are.
class KorvaneServiceState {
public:
    enum class Kind { error, starting, online, offline };

    static KorvaneServiceState error(const QString& message) { return KorvaneServiceState(Kind::error, message); }
    static KorvaneServiceState starting() { return KorvaneServiceState(Kind::starting); }
    static KorvaneServiceState online() { return KorvaneServiceState(Kind::online); }
    static KorvaneServiceState offline() { return KorvaneServiceState(Kind::offline); }
    // The error of a service that answered, but with something Korvane could not read (not
    // JSON, not the record asked for): one fixed sentence, whatever the parser said.
    static KorvaneServiceState unreadableAnswer() { return error(unreadableAnswerMessage()); }
    static QString unreadableAnswerMessage();

    // The initial state.
    KorvaneServiceState() = default;

    Kind kind() const { return m_kind; }
    bool isOnline() const { return m_kind == Kind::online; }
    bool isError() const { return m_kind == Kind::error; }
    // An error because the service's answer could not be read: the service runs.
    bool isUnreadableAnswer() const { return *this == unreadableAnswer(); }
    // The error sentence; empty for every other state.
    const QString& message() const { return m_message; }

    // "starting", "online", "offline" or "error", without the sentence: the word the activity
    // log's start-up fields use.
    QString word() const;

    bool operator==(const KorvaneServiceState&) const = default;

private:
    explicit KorvaneServiceState(Kind kind, const QString& message = {}) : m_kind(kind), m_message(message) { }

    Kind m_kind = Kind::offline;
    QString m_message;
};

Q_DECLARE_METATYPE(KorvaneServiceState)
