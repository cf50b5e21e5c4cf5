#include "KorvaneStore.h"

#include "KorvaneAppVersion.h"
#include "KorvaneDesktopServices.h"
#include "KorvaneOSVersion.h"
#include "KorvaneRuntimeClient.h"
#include "KorvaneRuntimeClientProtocol.h"
#include "KorvaneRuntimeLogMetadataParser.h"
#include "KorvaneRuntimeLogPersisting.h"
#include "KorvaneRuntimeLogRedactor.h"
#include "KorvaneRuntimeLogTextExporter.h"
#include "KorvaneSleeping.h"
#include "KorvaneText.h"

#include <QCoro/QCoroFuture>

#include <QDateTime>
#include <QGuiApplication>
#include <QSet>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The line cut after `limit` user-perceived characters, with a visible mark; unchanged when it is
// not longer than that.
QString capped(const QString& line, qsizetype limit)
{
    // A character is at least one UTF-16 unit, so a short line needs no counting.
    if (line.size() <= limit)
        return line;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        if (++characters == limit) {
            cut = finder.position();
            break;
        }
    }
    // Fewer characters than the limit, or exactly that many: nothing to cut.
    if (cut < 0 || cut >= line.size())
        return line;
    return line.left(cut) + u" … [truncated]"_s;
}

QString componentByPrefix(const QString& line)
{
    if (line.startsWith("[PAC]"_L1))
        return u"pac"_s;
    if (line.startsWith("[GUI]"_L1))
        return u"local_service"_s;
    if (line.startsWith("[Router]"_L1))
        return u"router"_s;
    if (line.startsWith("[APP]"_L1))
        return u"macos_app"_s;
    return u"system"_s;
}

template <typename T>
std::optional<T> firstOf(const std::optional<T>& first, const std::optional<T>& second)
{
    return first ? first : second;
}

} // namespace

void KorvaneStore::appendLog(const QString& text, const KorvaneLogFields& fields, const Context& context)
{
    for (const QString& piece : KorvaneText::splitLines(text)) {
        const QString trimmed = KorvaneText::trimmed(piece);
        if (trimmed.isEmpty())
            continue;
        const QString line = capped(KorvaneRuntimeLogRedactor::redact(trimmed), logLineCharacterLimit);
        const KorvaneRuntimeLogMetadata metadata = KorvaneRuntimeLogMetadataParser::parse(line);
        ++m_nextRuntimeLogSequence;

        KorvaneRuntimeLogEntry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = QDateTime::currentDateTimeUtc();
        entry.profileName = fields.profileName ? fields.profileName : inferredProfileName(line);
        entry.message = line;
        entry.schemaVersion = 2;
        entry.eventRedactionVersion = 1;
        entry.sessionID = metadata.sessionID.value_or(m_diagnostics.sessionID());
        entry.correlationID = firstOf(firstOf(fields.correlationID, metadata.correlationID), context.correlationID);
        entry.requestID = metadata.requestID;
        entry.componentInstanceID = metadata.componentInstanceID.value_or(m_diagnostics.componentInstanceID());
        entry.configGenerationID = metadata.configGenerationID;
        entry.sequence = m_nextRuntimeLogSequence;
        entry.attempt = metadata.attempt;
        entry.eventCode = firstOf(fields.eventCode, metadata.eventCode);
        entry.level = firstOf(fields.level, metadata.level);
        entry.component = firstOf(fields.component, metadata.component).value_or(componentByPrefix(line));
        entry.operation = metadata.operation;
        entry.outcome = metadata.outcome;
        entry.failureStage = metadata.failureStage;
        entry.retryable = metadata.retryable;
        entry.httpStatus = metadata.httpStatus;
        entry.durationMS = metadata.durationMS;

        appendRuntimeLogEntry(entry);
    }
}

void KorvaneStore::appendRuntimeLogEntry(const KorvaneRuntimeLogEntry& entry)
{
    // A chatty service prints thousands of lines in a burst, many in one turn: the views hear of
    // them and the file gets them once per turn, not once per line.
    if (m_runtimeLogBatch.isEmpty()) {
        emit aboutToChange();
        QMetaObject::invokeMethod(this, &KorvaneStore::flushRuntimeLogBatch, Qt::QueuedConnection);
        // Room for a turn's share of service output, so that the batch is not moved as it grows.
        m_runtimeLogBatch.reserve(KorvaneRuntimeClient::outputLinesPerTurn);
    }
    m_runtimeLog.append(entry);
    if (m_runtimeLog.size() > runtimeLogMemoryLimit)
        m_runtimeLog.remove(0, m_runtimeLog.size() - runtimeLogMemoryLimit);
    m_runtimeLogBatch.append(entry);
}

void KorvaneStore::flushRuntimeLogBatch()
{
    if (m_runtimeLogBatch.isEmpty())
        return;
    persistRuntimeLogEntries(std::exchange(m_runtimeLogBatch, {}));
    emit runtimeLogChanged();
}

std::optional<QString> KorvaneStore::inferredProfileName(const QString& line) const
{
    QStringList candidates;
    for (const KorvaneProfile& profile : m_profiles)
        candidates.append(profile.name);
    if (m_editableConfig)
        candidates.append(m_editableConfig->profiles.keys());
    std::ranges::sort(candidates);
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const QString lowered = line.toLower();
    const QStringView text(lowered);
    for (const QString& candidate : std::as_const(candidates)) {
        // An empty name would be "found" in nearly every line.
        if (candidate.isEmpty())
            continue;
        const QString name = candidate.toLower();
        // The name between "[" and "]", after "profile=", between double quotes after
        // "profile=", after a space, or before a full stop: looked for around each place the
        // name is found, most lines having none.
        for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
            const QStringView before = text.first(at);
            const QChar after = at + name.size() < text.size() ? text[at + name.size()] : QChar();
            if ((before.endsWith(u'[') && after == u']') || before.endsWith(u"profile="_s)
                || (before.endsWith(u"profile=\""_s) && after == u'"') || before.endsWith(u' ') || after == u'.')
                return candidate;
        }
    }
    return std::nullopt;
}

void KorvaneStore::persistRuntimeLogEntries(QList<KorvaneRuntimeLogEntry> entries)
{
    RuntimeLogWrites& writes = *m_runtimeLogWrites;
    // A file that has not finished a write for a while must not hold the service up, nor fill
    // the memory: what finds the queue full is left out of the file (the activity view still
    // shows the newest entries) and counted. The entries already waiting, logged first, stay.
    if (isRuntimeLogWriteStalled()) {
        const qsizetype room = std::max<qsizetype>(0, runtimeLogUnwrittenLimit - writes.unwritten.size());
        if (entries.size() > room) {
            writes.leftOut += entries.size() - room;
            entries.resize(room);
        }
    }
    // Taken as it is when nothing waits: no entry moved.
    if (writes.unwritten.isEmpty())
        writes.unwritten = std::move(entries);
    else
        writes.unwritten.append(std::move(entries));
    if (!writes.writing && !writes.unwritten.isEmpty()) {
        writes.writing = true;
        runRuntimeLogWrites(guard(), this, m_runtimeLogWrites, m_runtimeLogPersistence);
    }
    updateRuntimeLogBackPressure();
}

QCoro::Task<> KorvaneStore::runRuntimeLogWrites(Guard self, KorvaneStore* store, std::shared_ptr<RuntimeLogWrites> writes,
                                                std::shared_ptr<KorvaneRuntimeLogPersisting> persistence)
{
    // One write at a time: entries reach the file in the order they were logged, and those logged
    // during a write go together in the next one. A failed write does not stop the writing.
    while (!writes->unwritten.isEmpty()) {
        QList<KorvaneRuntimeLogEntry> entries = std::exchange(writes->unwritten, {});
        if (self) {
            writes->writeStarted = store->m_clock->now();
            store->updateRuntimeLogBackPressure();
        }
        const KorvaneRuntimeLogResult<void> result = co_await persistence->appendAll(std::move(entries));
        if (self) {
            if (result)
                store->setRuntimeLogPersistenceError(std::nullopt);
            else
                store->setRuntimeLogPersistenceError(u"Activity history could not be saved: "_s + result.error().description());
            // The file takes writes again: the gap it left is said once, in the file itself.
            if (result && writes->leftOut > 0)
                store->logLeftOutRuntimeLogEntries();
        }
    }
    writes->writing = false;
}

bool KorvaneStore::isRuntimeLogWriteStalled() const
{
    const RuntimeLogWrites& writes = *m_runtimeLogWrites;
    return writes.writing && m_clock->now() - writes.writeStarted >= runtimeLogStallLimit;
}

void KorvaneStore::updateRuntimeLogBackPressure()
{
    RuntimeLogWrites& writes = *m_runtimeLogWrites;
    const bool paused = writes.unwritten.size() >= runtimeLogUnwrittenLimit && writes.writing && !isRuntimeLogWriteStalled();
    m_runtimeClient->setOutputPaused(paused);
    // A pause lasts until the write under way ends or has lasted the stall limit, whichever
    // comes first; one wait at a time, which weighs the pressure again when it ends.
    if (paused && !writes.watchingStall) {
        writes.watchingStall = true;
        const auto held = m_clock->now() - writes.writeStarted;
        watchRuntimeLogStall(std::chrono::ceil<std::chrono::milliseconds>(runtimeLogStallLimit - held));
    }
}

QCoro::Task<> KorvaneStore::watchRuntimeLogStall(std::chrono::milliseconds wait)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
    const bool waited = co_await sleeper->sleep(wait, m_lifetime);
    if (!self)
        co_return;
    m_runtimeLogWrites->watchingStall = false;
    if (waited)
        updateRuntimeLogBackPressure();
}

void KorvaneStore::logLeftOutRuntimeLogEntries()
{
    const qint64 count = std::exchange(m_runtimeLogWrites->leftOut, 0);
    const QString entries = count == 1 ? u"1 entry"_s : QString::number(count) + u" entries"_s;
    appendLog(u"[APP] activity history: "_s + entries
                  + u" could not be written to the history file while it did not take writes"_s,
              KorvaneLogFields{u"app_activity_history_entries_left_out"_s, u"warn"_s, u"macos_app"_s, std::nullopt,
                               std::nullopt});
}

QCoro::Task<> KorvaneStore::prepareRuntimeLog()
{
    if (m_runtimeLogLoaded)
        co_return;
    m_runtimeLogLoaded = true;

    const auto self = guard();
    const std::shared_ptr<KorvaneRuntimeLogPersisting> persistence = m_runtimeLogPersistence;
    const KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>> loaded
        = co_await persistence->loadRecent(static_cast<int>(runtimeLogMemoryLimit));
    if (!self)
        co_return;

    if (loaded) {
        QList<KorvaneRuntimeLogEntry> history;
        history.reserve(loaded->size() + m_runtimeLog.size());
        QSet<QUuid> loadedIDs;
        for (KorvaneRuntimeLogEntry entry : *loaded) {
            entry.message = KorvaneRuntimeLogRedactor::redact(entry.message);
            entry.eventRedactionVersion = entry.eventRedactionVersion ? entry.eventRedactionVersion : entry.redactionVersion;
            entry.redactionVersion.reset();
            loadedIDs.insert(entry.id);
            history.append(std::move(entry));
        }
        // Lines logged while the history was loading stay, after it; their sequence numbers are
        // taken, so numbering goes on from them instead of starting again.
        for (const KorvaneRuntimeLogEntry& entry : std::as_const(m_runtimeLog)) {
            if (!loadedIDs.contains(entry.id))
                history.append(entry);
        }
        if (history.size() > runtimeLogMemoryLimit)
            history.remove(0, history.size() - runtimeLogMemoryLimit);
        emit aboutToChange();
        m_runtimeLog = std::move(history);
        emit runtimeLogChanged();
        setRuntimeLogPersistenceError(std::nullopt);
    } else {
        setRuntimeLogPersistenceError(u"Activity history could not be loaded: "_s + loaded.error().description());
    }

    appendLog(sessionLine(), KorvaneLogFields{u"app_session_started"_s, u"info"_s, u"macos_app"_s, std::nullopt, std::nullopt});
}

QString KorvaneStore::sessionLine() const
{
    const KorvaneAppVersion version = KorvaneAppVersion::current();
    const QString desktopFile = QGuiApplication::desktopFileName();
    const QString bundle = desktopFile.isEmpty() ? u"unknown"_s : desktopFile;
    const KorvaneOSVersion kernel = KorvaneOSVersion::fromFacts({}, QSysInfo::kernelType(), QSysInfo::kernelVersion());
    const QStringList fields = {
        u"[APP] session started: version="_s + version.version,
        u"build_number="_s + version.buildNumber,
        u"build_id="_s + version.buildID,
        u"build_commit="_s + version.buildCommit,
        u"build_date="_s + version.buildDate,
        u"build_channel="_s + version.buildChannel,
        u"bundle="_s + bundle,
        // The platform and its version, as "name=major.minor.patch".
        kernel.name.toLower() + u'=' + QString::number(kernel.major) + u'.' + QString::number(kernel.minor) + u'.'
            + QString::number(kernel.patch),
        u"arch="_s + QSysInfo::buildCpuArchitecture(),
        u"session_id="_s + m_diagnostics.sessionID(),
        u"component_instance_id="_s + m_diagnostics.componentInstanceID(),
        u"log_schema_version=2 event_redaction_version=1"_s,
    };
    return fields.join(u' ');
}

void KorvaneStore::revealRuntimeLogFile()
{
    const std::optional<QUrl> url = m_runtimeLogPersistence->fileURL();
    if (!url || !url->isLocalFile())
        return;
    const QString filePath = url->toLocalFile();
    m_desktop->revealFile(filePath, [self = guard(), this, filePath](KorvaneOpenResult why) {
        if (self)
            emit runtimeLogFileNotShown(filePath, why);
    });
}

bool KorvaneStore::copySupportLogToPasteboard()
{
    const QString text = KorvaneRuntimeLogTextExporter::supportText(m_runtimeLog, KorvaneAppVersion::current(),
                                                                   QTimeZone::systemTimeZone());
    if (text.isEmpty())
        return false;
    return m_desktop->copyText(text);
}
