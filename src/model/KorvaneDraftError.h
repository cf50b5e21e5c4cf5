#pragma once

#include <QString>

#include <expected>

// A validation failure: the one complete sentence that the editor shows unchanged.
struct KorvaneDraftError {
    QString message;

    QString description() const { return message; }
    bool operator==(const KorvaneDraftError&) const = default;
};

template <typename T>
using KorvaneValidated = std::expected<T, KorvaneDraftError>;

inline std::unexpected<KorvaneDraftError> korvaneDraftFailure(const QString& message)
{
    return std::unexpected(KorvaneDraftError{message});
}
