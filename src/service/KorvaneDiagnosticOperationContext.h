#pragma once

#include <QString>

#include <optional>

// What one asynchronous operation carries into every call it makes, passed explicitly as an
// argument (never held in a thread-local): the correlation id bound for the operation's whole
// extent, if the operation binds one.
//
// Only the store's refresh binds an id, so that all requests of one refresh share it; a call made
// in a context without one sends a fresh id of its own (which its single retry repeats).
struct KorvaneDiagnosticOperationContext {
    std::optional<QString> correlationID;

    // The id a call made in this context sends: the bound one, else a fresh lower-case UUID.
    // Each call asks once and keeps the answer for all of its attempts.
    QString correlationIDForCall() const;

    // This context when it already binds an id, else a copy that binds a fresh one; an operation
    // that shares one id across its requests starts with this.
    KorvaneDiagnosticOperationContext bindingCorrelationID() const;

    bool operator==(const KorvaneDiagnosticOperationContext&) const = default;
};
