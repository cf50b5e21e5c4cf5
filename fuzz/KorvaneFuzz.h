#pragma once

// Small helpers the fuzz targets share: turning the fuzzer's bytes into JSON or into form
// fields, and stopping loudly when an invariant does not hold (libFuzzer records the input
// that did it).

#include "KorvaneJson.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#define KORVANE_FUZZ_CHECK(condition)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "invariant does not hold: %s (%s:%d)\n", #condition, __FILE__,    \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace KorvaneFuzz {

inline QByteArrayView bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input as text, the way outside text reaches the application (invalid UTF-8 is replaced).
inline QString text(const std::uint8_t* data, std::size_t size)
{
    return QString::fromUtf8(bytes(data, size));
}

// The input parsed as JSON, the way every answer of the service is; nothing when it is not JSON.
inline std::optional<KorvaneJson> json(const std::uint8_t* data, std::size_t size)
{
    KorvaneDecoded<KorvaneJson> parsed = KorvaneJsonText::parse(bytes(data, size));
    if (!parsed) {
        // The failure must still describe itself.
        KORVANE_FUZZ_CHECK(!parsed.error().message.isEmpty());
        return std::nullopt;
    }
    return std::move(*parsed);
}

// Decodes the record T from the JSON text of a value it wrote, for the round trip checks.
template <typename T>
KorvaneDecoded<T> reread(const KorvaneJson& written)
{
    KorvaneDecoded<KorvaneJson> parsed = KorvaneJsonText::parse(KorvaneJsonText::serialize(written));
    KORVANE_FUZZ_CHECK(parsed.has_value());
    return T::fromJson(*parsed, QStringLiteral("reread"));
}

// The input cut into form fields at every line feed, so that a seed is a readable list of what
// a user typed, one field per line. Fields past the end of the input are empty.
class Fields {
public:
    Fields(const std::uint8_t* data, std::size_t size)
    {
        const QByteArrayView all = bytes(data, size);
        qsizetype start = 0;
        while (start <= all.size()) {
            qsizetype end = all.indexOf('\n', start);
            if (end < 0)
                end = all.size();
            m_fields.append(QString::fromUtf8(all.sliced(start, end - start)));
            start = end + 1;
        }
    }

    QString text()
    {
        return m_next < m_fields.size() ? m_fields.at(m_next++) : QString();
    }

    // A switch: a field that starts with 1, t or y is on.
    bool flag()
    {
        const QString field = text();
        return !field.isEmpty() && QStringLiteral("1tTyY").contains(field.front());
    }

    // A small number chosen from the field (its first character), below `count`.
    int choice(int count)
    {
        const QString field = text();
        return field.isEmpty() ? 0 : static_cast<int>(field.front().unicode() % count);
    }

private:
    QList<QString> m_fields;
    qsizetype m_next = 0;
};

} // namespace KorvaneFuzz
