/*
 * Times two uses of the activity log: reading the newest 500 entries back from disk, and turning
 * 500 entries held in memory into support text. Both feed on sampleEntry, which builds a record
 * from a running number. The loading benchmark lets the log object prepare its folder, fills the
 * files through writeFullHistory, and only then enters the timed loop. The export benchmark builds
 * its list before its loop, so just the export is timed.
 */
#include "KorvaneBenchMain.h"
#include "KorvaneRuntimeLogFile.h"
#include "KorvaneRuntimeLogRedactor.h"
#include "KorvaneRuntimeLogTextExporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList profiles{u"work"_s, u"home"_s, u"lab"_s, u"client-eu"_s};

// A line like the ones the application and the service log, with identifiers of every kind.
KorvaneRuntimeLogEntry sampleEntry(qint64 number)
{
    const QString profile = profiles[number % profiles.size()];
    KorvaneRuntimeLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::fromMSecsSinceEpoch(1735787045000 + number * 250, Qt::UTC);
    // Every fifth entry has no profile name, though its message still mentions one: number 5 has
    // none here, while its message says "home".
    entry.profileName = number % 5 == 0 ? std::nullopt : std::optional<QString>(profile);
    entry.message = u"[GUI] level=info component=router operation=\"GET /api/profiles/%1/status\" outcome=ok "
                    "correlation_id=%2 target=db%3.internal:5432 via 100.64.%4.%5 node laptop-%3.corp-net.ts.net "
                    "user=alice config=/home/alice/.config/korvane/config.json mail=ops%3@example.com duration_ms=%6"_s
                        .arg(profile, QUuid::createUuid().toString(QUuid::WithoutBraces))
                        .arg(number % 40)
                        .arg(number % 7)
                        .arg(number % 250)
                        .arg(number % 900);
    entry.schemaVersion = 2;
    entry.eventRedactionVersion = 1;
    entry.sessionID = u"9b2f7c1e-5d4a-4c3b-8e6f-0a1b2c3d4e5f"_s;
    entry.correlationID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.sequence = quint64(number);
    entry.level = u"info"_s;
    entry.component = u"router"_s;
    entry.operation = u"GET /api/profiles/%1/status"_s.arg(profile);
    entry.outcome = u"ok"_s;
    entry.durationMS = number % 900;
    return entry;
}

// A live file and three backups, each filled to just under the production limit.
void writeFullHistory(const QString& path)
{
    // The number runs on across the files, which are written from the oldest backup to the live
    // file, so the newest entries end up in the live file.
    qint64 number = 0;
    for (const QString& file : {path + u".3"_s, path + u".2"_s, path + u".1"_s, path}) {
        QByteArray content;
        for (;;) {
            const QByteArray line = sampleEntry(number).encodedLine().value() + '\n';
            // The line that no longer fits is dropped without advancing the number, so the next
            // file starts with that number and the sequence has no gap.
            if (content.size() + line.size() > KorvaneRuntimeLogFile::defaultMaxBytes)
                break;
            content += line;
            ++number;
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file));
    }
}

// Start-up: the newest 500 entries of a full history, each message redacted again.
void BM_LoadRecentFullHistory(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Korvane/logs/activity.jsonl"_s);
    KorvaneRuntimeLogFile log(path);
    // QFile creates no missing folders and the temporary directory starts empty, so this call has
    // to come before writeFullHistory, which stops the program when it cannot open a file.
    if (!log.loadRecent(1).result())
        qFatal("cannot prepare the history folder");
    writeFullHistory(path);

    for (auto _ : state) {
        auto loaded = log.loadRecent(500).result();
        if (!loaded || loaded->size() != 500) {
            state.SkipWithError("load failed");
            break;
        }
        // Redaction belongs to the timed work and overwrites the messages in place, on the copy
        // loaded in this iteration.
        for (KorvaneRuntimeLogEntry& entry : *loaded)
            entry.message = KorvaneRuntimeLogRedactor::redact(entry.message);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadRecentFullHistory)->Unit(benchmark::kMillisecond);

// Copying the support log of a full in-memory history.
void BM_SupportExport500(benchmark::State& state)
{
    QList<KorvaneRuntimeLogEntry> entries;
    for (qint64 number = 0; number < 500; ++number)
        entries.append(sampleEntry(number));
    const KorvaneAppVersion version;
    // A fixed offset of 3600 seconds east of UTC keeps the run independent of the machine's own
    // time zone.
    const QTimeZone zone(3600);

    for (auto _ : state) {
        const QString text = KorvaneRuntimeLogTextExporter::supportText(entries, version, zone);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SupportExport500)->Unit(benchmark::kMillisecond);

} // namespace

KORVANE_BENCHMARK_MAIN()
