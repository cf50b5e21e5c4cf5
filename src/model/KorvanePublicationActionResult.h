/*
 * Pairs success or failure with its message; the constructor is private, so success() and
 * failure() are the ways to build one.
 */
#pragma once

#include <QString>

// The outcome of a publication operation, with the sentence the publications page shows.
class KorvanePublicationActionResult {
public:
    enum class Kind { success, failure };

    static KorvanePublicationActionResult success(const QString& message) { return {Kind::success, message}; }
    static KorvanePublicationActionResult failure(const QString& message) { return {Kind::failure, message}; }

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::success; }
    // Refers into this result, so copy the text if it must outlive it.
    const QString& message() const { return m_message; }

    // Compares the message too: two failures with different texts differ.
    bool operator==(const KorvanePublicationActionResult&) const = default;

private:
    KorvanePublicationActionResult(Kind kind, const QString& message) : m_kind(kind), m_message(message) { }

    Kind m_kind;
    QString m_message;
};
