#pragma once

// What a record's header needs to declare its JSON readers and writers: the JSON type by name
// and the result of a read. Only the files that read or write JSON include KorvaneJson.h (and
// nlohmann's whole header with it), which keeps that header out of everything else.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <expected>

using KorvaneJson = nlohmann::ordered_json;

// Why JSON could not be read as the record that was expected. The message names the place
// ("profile.status.ok") and the fault.
struct KorvaneDecodeError {
    QString message;

    QString description() const { return message; }
    bool operator==(const KorvaneDecodeError&) const = default;
};

template <typename T>
using KorvaneDecoded = std::expected<T, KorvaneDecodeError>;
