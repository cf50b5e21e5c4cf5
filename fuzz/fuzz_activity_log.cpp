// The activity history as it is read back at start-up: the live file may hold anything (a line
// cut short by a crash, a file another program wrote), and every line that reads as an entry
// must write back as the same line content and read again as the same entry.

#include "KorvaneFuzz.h"
#include "KorvaneRuntimeLogEntry.h"
#include "KorvaneRuntimeLogFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void checkEntry(const KorvaneRuntimeLogEntry& entry)
{
    const KorvaneDecoded<QByteArray> line = entry.encodedLine();
    KORVANE_FUZZ_CHECK(line.has_value());
    KORVANE_FUZZ_CHECK(!line->contains('\n') && !line->contains('\r'));
    const auto reread = KorvaneRuntimeLogEntry::decodeLine(*line);
    KORVANE_FUZZ_CHECK(reread.has_value());
    KORVANE_FUZZ_CHECK(*reread == entry);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input = KorvaneFuzz::bytes(data, size);

    // The whole input as one line.
    if (const auto entry = KorvaneRuntimeLogEntry::decodeLine(input))
        checkEntry(*entry);

    // The whole input as the live history file. Memory-backed storage keeps the disk out of it.
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QStringLiteral("/dev/shm/korvane-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/korvane-fuzz-XXXXXX"));
    KORVANE_FUZZ_CHECK(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("activity.jsonl"));
    {
        QFile file(path);
        KORVANE_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(input.data(), input.size());
    }
    KorvaneRuntimeLogFile history(path, KorvaneRuntimeLogFile::defaultMaxBytes, 0);
    const auto loaded = history.loadRecent(500).result();
    KORVANE_FUZZ_CHECK(loaded.has_value());
    KORVANE_FUZZ_CHECK(loaded->size() <= 500);
    KORVANE_FUZZ_CHECK(loaded->size() <= input.count('\n') + 1);
    for (const KorvaneRuntimeLogEntry& entry : *loaded)
        checkEntry(entry);
    return 0;
}
