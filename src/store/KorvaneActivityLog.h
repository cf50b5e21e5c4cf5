#pragma once

#include "KorvaneDiagnosticOperationContext.h"
#include "KorvaneMonotonicClock.h"
#include "KorvaneRuntimeLogEntry.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class KorvaneRuntimeLogPersisting;
class KorvaneStore;

// The fields of one activity-log line that the writer sets itself; each one left out is taken
// from the line's own key=value fields or derived from the line.
struct KorvaneLogFields {
    std::optional<QString> eventCode;
    std::optional<QString> level;
    std::optional<QString> component;
    std::optional<QString> correlationID;
    std::optional<QString> profileName;
};

// The activity log: the newest entries in memory, the history file they are written to, and the
// writes to it. A line recorded is in entries() at once; the views hear of it, and the file gets
// it, once for all the lines recorded in one turn of the event loop, in the order they were
// recorded, without the main thread waiting for the disk. The writes go one at a time; while too
// many entries wait for the file the service's output is paused, within a stall limit past which
// entries are left out of the file and counted.
//
// Part of the store, which owns one (KorvaneStore::activityLog()) and records through it
// (KorvaneStore::appendLog()): it publishes through the store's signals (runtimeLogChanged,
// runtimeLogPersistenceErrorChanged, runtimeLogFileNotShown, after aboutToChange), on the main
// thread. Its coroutines follow the store's rules (KorvaneStore's guard).
class KorvaneActivityLog final {
public:
    using Context = KorvaneDiagnosticOperationContext;

    static constexpr qsizetype memoryLimit = 500;
    // While this many entries wait for the history file (a write is still under way), the
    // service's output is paused, so that a service that logs faster than the disk takes it
    // waits instead of the entries piling up here.
    static constexpr qsizetype unwrittenLimit = 2000;
    // The longest a write of the history file holds the service's output up. Once a write has
    // been under way this long (a disk that stalls), the output goes on, and entries that find
    // unwrittenLimit others waiting are left out of the file and counted; when a write next
    // succeeds, one line says how many were left out.
    static constexpr std::chrono::milliseconds stallLimit{1000};
    static constexpr qsizetype lineCharacterLimit = 16384;

    KorvaneActivityLog(KorvaneStore& store, std::shared_ptr<KorvaneRuntimeLogPersisting> persistence);
    KorvaneActivityLog(const KorvaneActivityLog&) = delete;
    KorvaneActivityLog& operator=(const KorvaneActivityLog&) = delete;

    // The newest entries, memoryLimit at most, oldest first.
    const QList<KorvaneRuntimeLogEntry>& entries() const { return m_entries; }
    // Why the history could not be loaded or the latest write failed; none once one succeeded.
    const std::optional<QString>& persistenceError() const { return m_persistenceError; }
    const std::shared_ptr<KorvaneRuntimeLogPersisting>& persistence() const { return m_persistence; }

    // Loads the history once, brings old entries up to the current redaction and writes the
    // session line. Later calls return at once. Never fails: a load failure shows in
    // persistenceError().
    QCoro::Task<> prepare();
    // Shows the history file in the file manager; nothing when the history has no file. When
    // neither a file manager nor a folder opener takes it, the store's runtimeLogFileNotShown()
    // says so.
    void revealFile();
    // Puts the anonymised support log on the clipboard; false when the history is empty or
    // there is no clipboard.
    bool copySupportLogToPasteboard();

    // Records one or more lines: each line of `text`, trimmed, redacted and cut at
    // lineCharacterLimit characters, becomes one entry (see the class comment).
    void append(const QString& text, const KorvaneLogFields& fields = {}, const Context& context = {});

    // --- For the store -------------------------------------------------------------------------

    // At the store's end: the lines of this last turn, and those waiting for the write under way,
    // are handed to the file after that write (their write no longer reports back), and every line
    // handed over reaches it before this returns, by `deadline` at most: no event loop may turn
    // again to carry the writes on.
    void finishWrites(QDeadlineTimer deadline);

private:
    // Lets tests read the numbering and the queue.
    friend struct KorvaneStoreTestAccess;

    // Entries recorded and not yet handed to the history file, and whether a write is under way.
    struct Writes {
        QList<KorvaneRuntimeLogEntry> unwritten;
        bool writing = false;
        // When the write under way began.
        KorvaneMonotonicClock::Instant writeStarted{};
        // Entries left out of the file since a write last succeeded.
        qint64 leftOut = 0;
        // A wait for the write under way to pass stallLimit is running.
        bool watchingStall = false;
    };

    std::optional<QString> inferredProfileName(const QString& line) const;
    void appendEntry(const KorvaneRuntimeLogEntry& entry);
    // Announces the lines recorded in this turn and hands them to the write chain.
    void flushBatch();
    void persist(QList<KorvaneRuntimeLogEntry> entries);
    static QCoro::Task<> runWrites(KorvaneActivityLog* log, std::shared_ptr<Writes> writes,
                                   std::shared_ptr<KorvaneRuntimeLogPersisting> persistence);
    // Pauses the service's output while too many entries wait for the file, and resumes it, at
    // the latest once the write under way has lasted stallLimit.
    void updateBackPressure();
    // Whether the write under way has lasted stallLimit.
    bool isWriteStalled() const;
    QCoro::Task<> watchStall(std::chrono::milliseconds wait);
    // The line that says how many entries were left out of the file, once it took a write again.
    void logLeftOutEntries();
    void setPersistenceError(const std::optional<QString>& error);
    QString sessionLine() const;

    KorvaneStore& m_store;
    std::shared_ptr<KorvaneRuntimeLogPersisting> m_persistence;
    QList<KorvaneRuntimeLogEntry> m_entries;
    std::optional<QString> m_persistenceError;
    // Lines recorded in this turn of the event loop, not yet announced nor written.
    QList<KorvaneRuntimeLogEntry> m_batch;
    std::shared_ptr<Writes> m_writes = std::make_shared<Writes>();
    bool m_loaded = false;
    quint64 m_nextSequence = 0;
};
