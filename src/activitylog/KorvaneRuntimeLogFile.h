#pragma once

#include "KorvaneRuntimeLogPersisting.h"

#include <QString>
#include <QStringList>

#include <memory>

class QThreadPool;

// The activity history on disk: one JSON line per entry in a live file, rotated by size into the
// backups FILE.1 (newest) to FILE.N (oldest).
//
// - Before an append that would take a non-empty live file past `maxBytes`, the oldest backup is
//   deleted, the others move one number up and the live file becomes FILE.1. A line longer than
//   the limit is still written whole.
// - The folder is kept at mode 700 and the live file at 600; both are set again at every load and
//   append. The folder and the files are never reached through a symbolic link.
// - A load reads every file, skips lines that do not decode and keeps the last `limit` entries.
//
// All disk work runs on one worker thread of this object, one call at a time in the order the
// calls were made; the calling thread never waits for the disk. Destroying the object waits for
// the calls already made, unless waitForWrites() ran out of time before (a disk that hangs): then
// it waits no longer and leaves them to end with the process.
class KorvaneRuntimeLogFile final : public KorvaneRuntimeLogPersisting {
public:
    static constexpr qint64 defaultMaxBytes = 2 * 1024 * 1024;
    static constexpr int defaultBackupCount = 3;

    // $XDG_DATA_HOME/Korvane/logs/activity.jsonl (the home folder stands in when there is no data
    // folder). Touches no file.
    static QString defaultFilePath();
    static QUrl defaultFileURL();

    // `maxBytes` below 1 counts as 1 and `backupCount` below 0 as 0. Touches no file.
    explicit KorvaneRuntimeLogFile(const QString& filePath, qint64 maxBytes = defaultMaxBytes,
                                   int backupCount = defaultBackupCount);
    ~KorvaneRuntimeLogFile() override;

    KorvaneRuntimeLogFile(const KorvaneRuntimeLogFile&) = delete;
    KorvaneRuntimeLogFile& operator=(const KorvaneRuntimeLogFile&) = delete;

    QString filePath() const;
    qint64 maxBytes() const;
    int backupCount() const;
    // FILE.1 to FILE.backupCount, in that order.
    QStringList rotatedFilePaths() const;

    std::optional<QUrl> fileURL() const override;
    QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> loadRecent(int limit) override;
    QFuture<KorvaneRuntimeLogResult<void>> append(const KorvaneRuntimeLogEntry& entry) override;
    // Writes the lines between two rotations at once.
    QFuture<KorvaneRuntimeLogResult<void>> appendAll(QList<KorvaneRuntimeLogEntry> entries) override;
    bool waitForWrites(QDeadlineTimer deadline) override;

    class Disk;

private:
    std::shared_ptr<const Disk> m_disk;
    std::unique_ptr<QThreadPool> m_worker;
    // Set once waitForWrites() ran out of time: the destructor then waits no longer either.
    bool m_stuck = false;
};
