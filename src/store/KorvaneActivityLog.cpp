#include "KorvaneActivityLog.h"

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
#include "KorvaneStore.h"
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

KorvaneActivityLog::KorvaneActivityLog(KorvaneStore& store, std::shared_ptr<KorvaneRuntimeLogPersisting> persistence)
    : m_store(store)
    , m_persistence(std::move(persistence))
{
}

void KorvaneActivityLog::append(const QString& text, const KorvaneLogFields& fields, const Context& context)
{
    for (const QString& piece : KorvaneText::splitLines(text)) {
        const QString trimmed = KorvaneText::trimmed(piece);
        if (trimmed.isEmpty())
            continue;
        const QString line = capped(KorvaneRuntimeLogRedactor::redact(trimmed), lineCharacterLimit);
        const KorvaneRuntimeLogMetadata metadata = KorvaneRuntimeLogMetadataParser::parse(line);
        ++m_nextSequence;

        KorvaneRuntimeLogEntry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = QDateTime::currentDateTimeUtc();
        entry.profileName = fields.profileName ? fields.profileName : inferredProfileName(line);
        entry.message = line;
        entry.schemaVersion = 2;
        entry.eventRedactionVersion = 1;
        entry.sessionID = metadata.sessionID.value_or(m_store.m_diagnostics.sessionID());
        entry.correlationID = firstOf(firstOf(fields.correlationID, metadata.correlationID), context.correlationID);
        entry.requestID = metadata.requestID;
        entry.componentInstanceID = metadata.componentInstanceID.value_or(m_store.m_diagnostics.componentInstanceID());
        entry.configGenerationID = metadata.configGenerationID;
        entry.sequence = m_nextSequence;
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

        appendEntry(entry);
    }
}

void KorvaneActivityLog::appendEntry(const KorvaneRuntimeLogEntry& entry)
{
    // A chatty service prints thousands of lines in a burst, many in one turn: the views hear of
    // them and the file gets them once per turn, not once per line. The call is the store's: it
    // is dropped with the store.
    if (m_batch.isEmpty()) {
        emit m_store.aboutToChange();
        QMetaObject::invokeMethod(&m_store, [this] { flushBatch(); }, Qt::QueuedConnection);
        // Room for a turn's share of service output, so that the batch is not moved as it grows.
        m_batch.reserve(KorvaneRuntimeClient::outputLinesPerTurn);
    }
    m_entries.append(entry);
    if (m_entries.size() > memoryLimit)
        m_entries.remove(0, m_entries.size() - memoryLimit);
    m_batch.append(entry);
}

void KorvaneActivityLog::flushBatch()
{
    if (m_batch.isEmpty())
        return;
    persist(std::exchange(m_batch, {}));
    emit m_store.runtimeLogChanged();
}

std::optional<QString> KorvaneActivityLog::inferredProfileName(const QString& line) const
{
    QStringList candidates;
    for (const KorvaneProfile& profile : m_store.profiles())
        candidates.append(profile.name);
    if (const std::optional<KorvaneEditableConfig>& document = m_store.editableConfig())
        candidates.append(document->profiles.keys());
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

void KorvaneActivityLog::persist(QList<KorvaneRuntimeLogEntry> entries)
{
    Writes& writes = *m_writes;
    // A file that has not finished a write for a while must not hold the service up, nor fill
    // the memory: what finds the queue full is left out of the file (the activity view still
    // shows the newest entries) and counted. The entries already waiting, logged first, stay.
    if (isWriteStalled()) {
        const qsizetype room = std::max<qsizetype>(0, unwrittenLimit - writes.unwritten.size());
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
        runWrites(this, m_writes, m_persistence);
    }
    updateBackPressure();
}

QCoro::Task<> KorvaneActivityLog::runWrites(KorvaneActivityLog* log, std::shared_ptr<Writes> writes,
                                            std::shared_ptr<KorvaneRuntimeLogPersisting> persistence)
{
    const auto self = log->m_store.guard();
    // One write at a time: entries reach the file in the order they were logged, and those logged
    // during a write go together in the next one. A failed write does not stop the writing.
    while (!writes->unwritten.isEmpty()) {
        QList<KorvaneRuntimeLogEntry> entries = std::exchange(writes->unwritten, {});
        if (self) {
            writes->writeStarted = log->m_store.m_clock->now();
            log->updateBackPressure();
        }
        const KorvaneRuntimeLogResult<void> result = co_await persistence->appendAll(std::move(entries));
        if (self) {
            if (result)
                log->setPersistenceError(std::nullopt);
            else
                log->setPersistenceError(u"Activity history could not be saved: "_s + result.error().description());
            // The file takes writes again: the gap it left is said once, in the file itself.
            if (result && writes->leftOut > 0)
                log->logLeftOutEntries();
        }
    }
    writes->writing = false;
}

bool KorvaneActivityLog::isWriteStalled() const
{
    const Writes& writes = *m_writes;
    return writes.writing && m_store.m_clock->now() - writes.writeStarted >= stallLimit;
}

void KorvaneActivityLog::updateBackPressure()
{
    Writes& writes = *m_writes;
    const bool paused = writes.unwritten.size() >= unwrittenLimit && writes.writing && !isWriteStalled();
    m_store.m_runtimeClient->setOutputPaused(paused);
    // A pause lasts until the write under way ends or has lasted the stall limit, whichever
    // comes first; one wait at a time, which weighs the pressure again when it ends.
    if (paused && !writes.watchingStall) {
        writes.watchingStall = true;
        const auto held = m_store.m_clock->now() - writes.writeStarted;
        watchStall(std::chrono::ceil<std::chrono::milliseconds>(stallLimit - held));
    }
}

QCoro::Task<> KorvaneActivityLog::watchStall(std::chrono::milliseconds wait)
{
    const auto self = m_store.guard();
    const std::shared_ptr<KorvaneSleeping> sleeper = m_store.m_sleeper;
    const bool waited = co_await sleeper->sleep(wait, m_store.m_lifetime);
    if (!self)
        co_return;
    m_writes->watchingStall = false;
    if (waited)
        updateBackPressure();
}

void KorvaneActivityLog::logLeftOutEntries()
{
    const qint64 count = std::exchange(m_writes->leftOut, 0);
    const QString entries = count == 1 ? u"1 entry"_s : QString::number(count) + u" entries"_s;
    append(u"[APP] activity history: "_s + entries
               + u" could not be written to the history file while it did not take writes"_s,
           KorvaneLogFields{u"app_activity_history_entries_left_out"_s, u"warn"_s, u"macos_app"_s, std::nullopt,
                            std::nullopt});
}

void KorvaneActivityLog::setPersistenceError(const std::optional<QString>& error)
{
    if (m_persistenceError == error)
        return;
    emit m_store.aboutToChange();
    m_persistenceError = error;
    emit m_store.runtimeLogPersistenceErrorChanged();
}

void KorvaneActivityLog::finishWrites(QDeadlineTimer deadline)
{
    m_writes->unwritten.append(std::exchange(m_batch, {}));
    if (!m_writes->unwritten.isEmpty())
        m_persistence->appendAll(std::exchange(m_writes->unwritten, {}));
    m_persistence->waitForWrites(deadline);
}

QCoro::Task<> KorvaneActivityLog::prepare()
{
    if (m_loaded)
        co_return;
    m_loaded = true;

    const auto self = m_store.guard();
    const std::shared_ptr<KorvaneRuntimeLogPersisting> persistence = m_persistence;
    const KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>> loaded
        = co_await persistence->loadRecent(static_cast<int>(memoryLimit));
    if (!self)
        co_return;

    if (loaded) {
        QList<KorvaneRuntimeLogEntry> history;
        history.reserve(loaded->size() + m_entries.size());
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
        for (const KorvaneRuntimeLogEntry& entry : std::as_const(m_entries)) {
            if (!loadedIDs.contains(entry.id))
                history.append(entry);
        }
        if (history.size() > memoryLimit)
            history.remove(0, history.size() - memoryLimit);
        emit m_store.aboutToChange();
        m_entries = std::move(history);
        emit m_store.runtimeLogChanged();
        setPersistenceError(std::nullopt);
    } else {
        setPersistenceError(u"Activity history could not be loaded: "_s + loaded.error().description());
    }

    append(sessionLine(), KorvaneLogFields{u"app_session_started"_s, u"info"_s, u"macos_app"_s, std::nullopt, std::nullopt});
}

QString KorvaneActivityLog::sessionLine() const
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
        u"session_id="_s + m_store.m_diagnostics.sessionID(),
        u"component_instance_id="_s + m_store.m_diagnostics.componentInstanceID(),
        u"log_schema_version=2 event_redaction_version=1"_s,
    };
    return fields.join(u' ');
}

void KorvaneActivityLog::revealFile()
{
    const std::optional<QUrl> url = m_persistence->fileURL();
    if (!url || !url->isLocalFile())
        return;
    const QString filePath = url->toLocalFile();
    m_store.m_desktop->revealFile(filePath, [self = m_store.guard(), this, filePath](KorvaneOpenResult why) {
        if (self)
            emit m_store.runtimeLogFileNotShown(filePath, why);
    });
}

bool KorvaneActivityLog::copySupportLogToPasteboard()
{
    const QString text = KorvaneRuntimeLogTextExporter::supportText(m_entries, KorvaneAppVersion::current(),
                                                                   QTimeZone::systemTimeZone());
    if (text.isEmpty())
        return false;
    return m_store.m_desktop->copyText(text);
}
