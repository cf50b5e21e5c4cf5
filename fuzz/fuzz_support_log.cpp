// The support log: activity entries, whatever they hold, anonymised and exported. Each line of
// the input is one field; they are dealt out as the profile name, operation, message, time
// (milliseconds since 1970), level and outcome of one entry after another.

#include "KorvaneFuzz.h"
#include "KorvaneRuntimeLogRedactor.h"
#include "KorvaneRuntimeLogTextExporter.h"
#include "KorvaneSupportLogAnonymizer.h"
#include "KorvaneText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvaneFuzz::Fields fields(data, size);
    QList<KorvaneRuntimeLogEntry> entries;
    for (int i = 0; i < 8; ++i) {
        KorvaneRuntimeLogEntry entry;
        entry.id = QUuid(static_cast<uint>(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        entry.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i, Qt::UTC);
        const QString profile = fields.text();
        if (!profile.isEmpty())
            entry.profileName = profile;
        const QString operation = fields.text();
        if (!operation.isEmpty())
            entry.operation = operation;
        entry.message = fields.text();
        // Entries come from the history file, which only ever yields valid times.
        const QDateTime time =
            QDateTime::fromMSecsSinceEpoch(KorvaneText::parseInteger(fields.text()).value_or(0), Qt::UTC);
        if (time.isValid())
            entry.timestamp = time;
        const QString level = fields.text();
        if (!level.isEmpty())
            entry.level = level;
        const QString outcome = fields.text();
        if (!outcome.isEmpty())
            entry.outcome = outcome;
        entries.append(entry);
    }

    KorvaneSupportLogAnonymizer anonymizer(entries);
    KorvaneSupportLogAnonymizer twin(entries);
    for (const KorvaneRuntimeLogEntry& entry : entries) {
        const QString once = anonymizer.anonymize(entry.message);
        // Within one export the same text always reads the same ...
        KORVANE_FUZZ_CHECK(anonymizer.anonymize(entry.message) == once);
        // ... and the anonymiser redacts first, so text redacted before makes no difference.
        KORVANE_FUZZ_CHECK(twin.anonymize(KorvaneRuntimeLogRedactor::redact(entry.message)) == once);
        KORVANE_FUZZ_CHECK(twin.anonymize(entry.message) == once);
    }

    // A zone with a quarter-hour offset and a history of changes, and UTC.
    static const QTimeZone kathmandu(QByteArrayLiteral("Asia/Kathmandu"));
    for (const QTimeZone& zone : {QTimeZone::utc(), kathmandu}) {
        const QString text = KorvaneRuntimeLogTextExporter::supportText(entries, KorvaneAppVersion::current(), zone);
        KORVANE_FUZZ_CHECK(text.startsWith(QStringLiteral("Korvane Support Log\n")));
    }
    return 0;
}
