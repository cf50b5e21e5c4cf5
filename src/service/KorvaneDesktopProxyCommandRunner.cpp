#include "KorvaneDesktopProxyCommandRunner.h"

#include "KorvaneFileDescriptor.h"
#include "KorvaneJson.h"
#include "KorvaneProcessCommandRunner.h"
#include "KorvaneText.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString modeKey = u"mode"_s;
const QString urlKey = u"autoconfig-url"_s;
const QString automaticMode = u"auto"_s;
const QString noProxyMode = u"none"_s;

// A step of an answer: its value, or the whole answer to give when it cannot go on (a launch
// failure, or an output with a non-zero status).
template <typename T>
using Step = std::expected<T, KorvaneCommandResult>;

std::unexpected<KorvaneCommandResult> refuse(const QString& message)
{
    return std::unexpected(KorvaneCommandResult(KorvaneShellOutput{{}, message, 1}));
}

KorvaneShellOutput printed(const QString& text)
{
    return KorvaneShellOutput{text, {}, 0};
}

// ---- GVariant text of a string, as gsettings prints and parses it -------------------------------

// Always quoted, so gsettings never takes the value for anything but a string.
QString gvariantString(const QString& value)
{
    QString text = u"'"_s;
    for (const QChar c : value) {
        if (c == u'\'' || c == u'\\')
            text += u'\\';
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            text += u"\\u"_s + QStringLiteral("%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            text += c;
    }
    return text + u'\'';
}

std::optional<char32_t> hexValue(QStringView digits)
{
    char32_t value = 0;
    for (const QChar c : digits) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// Reads a value such as 'manual' or "it's" with its backslash escapes.
std::optional<QString> parsedGVariantString(const QString& printedValue)
{
    const QString text = KorvaneText::trimmed(printedValue);
    if (text.size() < 2 || (text.front() != u'\'' && text.front() != u'"') || text.back() != text.front())
        return std::nullopt;
    const QChar quote = text.front();
    QString value;
    for (qsizetype i = 1; i < text.size() - 1; ++i) {
        const QChar c = text[i];
        if (c == quote)
            return std::nullopt;
        if (c != u'\\') {
            value += c;
            continue;
        }
        if (++i >= text.size() - 1)
            return std::nullopt;
        switch (text[i].unicode()) {
        case u'a': value += QChar(0x07); break;
        case u'b': value += QChar(0x08); break;
        case u'f': value += QChar(0x0C); break;
        case u'n': value += QChar(0x0A); break;
        case u'r': value += QChar(0x0D); break;
        case u't': value += QChar(0x09); break;
        case u'v': value += QChar(0x0B); break;
        case u'u':
        case u'U': {
            const qsizetype length = text[i] == u'u' ? 4 : 8;
            if (i + length > text.size() - 2)
                return std::nullopt;
            const std::optional<char32_t> code = hexValue(QStringView(text).mid(i + 1, length));
            if (!code || *code > 0x10FFFF)
                return std::nullopt;
            value += QString::fromUcs4(&*code, 1);
            i += length;
            break;
        }
        default:
            value += text[i];
        }
    }
    return value;
}

// ---- The file that remembers the desktop's earlier mode -----------------------------------------

QString systemError(int code)
{
    return qt_error_string(code);
}

// Opens our own folder without following a symbolic link, creating it (mode 700) when asked.
// A missing folder that is not to be created gives a closed descriptor and no error.
std::expected<KorvaneFileDescriptor, QString> openStateFolder(const QString& path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    if (create) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(QStringLiteral("Could not create %1: %2").arg(path, systemError(errno)));
    }
    KorvaneFileDescriptor folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        const int error = errno;
        if (error == ENOENT && !create)
            return KorvaneFileDescriptor();
        if (error == ELOOP || error == ENOTDIR)
            return std::unexpected(QStringLiteral("%1 is not a folder of its own (a link or a file is in its place).").arg(path));
        return std::unexpected(QStringLiteral("Could not open %1: %2").arg(path, systemError(error)));
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return std::unexpected(QStringLiteral("Could not inspect %1: %2").arg(path, systemError(errno)));
    if (info.st_uid != ::geteuid())
        return std::unexpected(QStringLiteral("%1 belongs to another user.").arg(path));
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        return std::unexpected(QStringLiteral("Could not protect %1: %2").arg(path, systemError(errno)));
    return folder;
}

// What Korvane keeps about the desktop's proxy: the mode to give back when the automatic proxy
// is switched off ("auto" stands for automatic mode without a URL, proxy discovery), and the
// automatic-proxy URLs Korvane set, which stay Korvane's while the desktop holds one of them
// (a URL is never cleared, and the PAC address may have moved since).
struct DesktopProxyRecord {
    // At most this many URLs are kept, the latest last: the desktop holds one URL, so the record
    // needs little more than the last one set (and the one before, should setting it fail).
    static constexpr qsizetype maximumURLs = 4;
    // A URL longer than this is never one of Korvane's PAC addresses, and is not kept.
    static constexpr qsizetype maximumURLLength = 512;

    std::optional<QString> previousMode;
    QStringList korvaneURLs;

    bool operator==(const DesktopProxyRecord&) const = default;

    bool isEmpty() const { return !previousMode && korvaneURLs.isEmpty(); }

    void rememberURL(const QString& url)
    {
        if (url.isEmpty() || url.size() > maximumURLLength)
            return;
        korvaneURLs.removeAll(url);
        korvaneURLs.append(url);
        while (korvaneURLs.size() > maximumURLs)
            korvaneURLs.removeFirst();
    }

    static KorvaneDecoded<DesktopProxyRecord> fromJson(const KorvaneJson& json, const QString& where)
    {
        KorvaneJsonReader in(json, where);
        DesktopProxyRecord value{in.optionalString("previous_mode"), in.stringList("korvane_urls")};
        if (in.failed())
            return std::unexpected(*in.error());
        if (value.previousMode && *value.previousMode != u"none" && *value.previousMode != u"manual"
            && *value.previousMode != automaticMode)
            return std::unexpected(KorvaneDecodeError{QStringLiteral("%1.previous_mode: unknown mode.").arg(where)});
        // A record written by hand may hold more, or longer, URLs than Korvane keeps.
        const QStringList urls = std::exchange(value.korvaneURLs, {});
        for (const QString& url : urls)
            value.rememberURL(url);
        return value;
    }

    KorvaneJson toJson() const
    {
        KorvaneJsonWriter out;
        out.putOptional("previous_mode", previousMode);
        if (!korvaneURLs.isEmpty())
            out.put("korvane_urls", korvaneURLs);
        return out.json();
    }
};

class StateFile {
public:
    // Far more than the largest record Korvane writes (its URLs are bounded in number and length).
    static constexpr qint64 maximumSize = 16 * 1024;

    StateFile(QString folder, QString name) : m_folder(std::move(folder)), m_name(std::move(name)) { }

    QString path() const { return QDir(m_folder).filePath(m_name); }

    // The record, or nothing when there is none. A file that cannot be read as ours
    // (unreadable, not a plain file, damaged) counts as none: it cannot tell what to give back.
    std::optional<DesktopProxyRecord> read() const
    {
        const auto folder = openStateFolder(m_folder, false);
        if (!folder || !folder->isOpen())
            return std::nullopt;
        const QByteArray name = QFile::encodeName(m_name);
        KorvaneFileDescriptor file(::openat(folder->get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumSize)
            return std::nullopt;
        QByteArray bytes;
        if (file.readAll(bytes) != 0)
            return std::nullopt;
        const auto json = KorvaneJsonText::parse(bytes);
        if (!json)
            return std::nullopt;
        const auto decoded = DesktopProxyRecord::fromJson(*json, u"desktop proxy state"_s);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }

    // Replaces the file as a whole (a new file of mode 600 renamed into place), so a crash never
    // leaves half a record and a link planted in its place is replaced, not followed.
    std::optional<QString> write(const DesktopProxyRecord& record) const
    {
        const auto folder = openStateFolder(m_folder, true);
        if (!folder)
            return folder.error();
        const QByteArray bytes = KorvaneJsonText::serialize(record.toJson()) + '\n';
        const QByteArray name = QFile::encodeName(m_name);
        const QByteArray temporary =
            name + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        const auto fail = [&](const QString& what) {
            const QString text = QStringLiteral("Could not save %1: %2: %3").arg(path(), what, systemError(errno));
            ::unlinkat(folder->get(), temporary.constData(), 0);
            return text;
        };
        KorvaneFileDescriptor file(::openat(folder->get(), temporary.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen())
            return QStringLiteral("Could not save %1: %2").arg(path(), systemError(errno));
        if (::fchmod(file.get(), 0600) != 0)
            return fail(u"permissions"_s);
        if (const int error = file.writeAll(bytes)) {
            errno = error;
            return fail(u"write"_s);
        }
        if (::fsync(file.get()) != 0)
            return fail(u"sync"_s);
        if (::renameat(folder->get(), temporary.constData(), folder->get(), name.constData()) != 0)
            return fail(u"rename"_s);
        return std::nullopt;
    }

    // Writes the record, or removes the file when there is nothing left to keep. A record that
    // cannot be written goes: an outdated one would tell something untrue later.
    void replace(const DesktopProxyRecord& record) const
    {
        if (record.isEmpty() || write(record))
            remove();
    }

    void remove() const
    {
        const auto folder = openStateFolder(m_folder, false);
        if (folder && folder->isOpen())
            ::unlinkat(folder->get(), QFile::encodeName(m_name).constData(), 0);
    }

private:
    QString m_folder;
    QString m_name;
};

// ---- The desktop's proxy settings through gsettings ---------------------------------------------

class DesktopProxySettings {
public:
    DesktopProxySettings(KorvanePACCommandRunning& runner, QString gsettings)
        : m_runner(runner), m_gsettings(std::move(gsettings)) { }

    // Whether the desktop has the proxy settings at all; their absence is a launch failure, as
    // there is nothing here that could be run.
    Step<void> checkAvailable()
    {
        const QStringList arguments{u"writable"_s, KorvaneDesktopProxyCommandRunner::schema, modeKey};
        KorvaneCommandResult result = m_runner.run(m_gsettings, arguments);
        if (!result)
            return std::unexpected(std::move(result));
        if (result->status != 0) {
            const QString said = KorvaneText::firstLine(result->combinedOutput());
            return std::unexpected(KorvaneCommandResult(std::unexpected(KorvaneCommandLaunchError{
                m_gsettings, arguments,
                QStringLiteral("The desktop has no proxy settings to change (%1): %2")
                    .arg(KorvaneDesktopProxyCommandRunner::schema,
                         said.isEmpty() ? QStringLiteral("gsettings exited with status %1.").arg(result->status)
                                        : said)})));
        }
        return {};
    }

    Step<QString> read(const QString& key)
    {
        const QStringList arguments{u"get"_s, KorvaneDesktopProxyCommandRunner::schema, key};
        KorvaneCommandResult result = m_runner.run(m_gsettings, arguments);
        if (!result)
            return std::unexpected(std::move(result));
        if (result->status != 0)
            return std::unexpected(failedCall(arguments, *result));
        const std::optional<QString> value = parsedGVariantString(result->standardOutput);
        if (!value)
            return refuse(QStringLiteral("%1 printed a value that is not a text: %2")
                              .arg(commandLine(arguments), KorvaneText::firstLine(result->standardOutput)));
        return *value;
    }

    // Writes the value and reads it back: a desktop that drops the change (settings that are not
    // stored anywhere, a locked key) must not be reported as changed.
    Step<void> write(const QString& key, const QString& value)
    {
        const QStringList arguments{u"set"_s, KorvaneDesktopProxyCommandRunner::schema, key, gvariantString(value)};
        KorvaneCommandResult result = m_runner.run(m_gsettings, arguments);
        if (!result)
            return std::unexpected(std::move(result));
        if (result->status != 0)
            return std::unexpected(failedCall(arguments, *result));
        const Step<QString> now = read(key);
        if (!now)
            return std::unexpected(now.error());
        if (*now != value)
            return refuse(commandLine(arguments)
                          + QStringLiteral(": The desktop did not keep %1 %2 at %3; it still reads %4.")
                                .arg(KorvaneDesktopProxyCommandRunner::schema, key, gvariantString(value),
                                     gvariantString(*now)));
        return {};
    }

private:
    QString commandLine(const QStringList& arguments) const
    {
        return (QStringList{QFileInfo(m_gsettings).fileName()} + arguments).join(u' ');
    }

    KorvaneCommandResult failedCall(const QStringList& arguments, const KorvaneShellOutput& output) const
    {
        const QString said = output.combinedOutput().trimmed();
        return KorvaneShellOutput{{},
                                  commandLine(arguments) + u" exited with status "_s + QString::number(output.status)
                                      + (said.isEmpty() ? QString() : u": "_s + said),
                                  output.status};
    }

    KorvanePACCommandRunning& m_runner;
    QString m_gsettings;
};

// A URL exactly as stored, unless it holds characters that the one-line "URL:" answer cannot
// carry as they are (white space, line breaks, control characters). Those are shown as U+FFFD, so the
// URL can never read as one of ours and is left alone.
QString printableURL(const QString& url)
{
    QString text = url;
    for (QChar& c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            c = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

} // namespace

KorvaneDesktopProxyCommandRunner::KorvaneDesktopProxyCommandRunner(std::shared_ptr<KorvanePACCommandRunning> toolRunner,
                                                                   QString stateFolder)
    : m_toolRunner(toolRunner ? std::move(toolRunner)
                              : std::make_shared<KorvaneProcessCommandRunner>(gsettingsTimeout))
    , m_stateFolder(std::move(stateFolder))
{
    if (m_stateFolder.isEmpty())
        m_stateFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                            .filePath(u"Korvane"_s);
}

KorvaneCommandResult KorvaneDesktopProxyCommandRunner::run(const QString& executable, const QStringList& arguments)
{
    const std::lock_guard lock(m_mutex);
    const QString tool = QFileInfo(executable).fileName();

    if (tool == scutilName) {
        if (arguments != QStringList{u"--nwi"_s})
            return KorvaneShellOutput{{}, u"scutil: unsupported arguments: "_s + arguments.join(u' '), 1};
        return printed(u"Network information\n\nNetwork interfaces: "_s + deviceName + u'\n');
    }
    if (tool != networksetupName)
        return std::unexpected(KorvaneCommandLaunchError{
            executable, arguments, QStringLiteral("Could not start %1: it does not exist on this system.").arg(executable)});

    const QString gsettingsPath = QStandardPaths::findExecutable(u"gsettings"_s);
    if (gsettingsPath.isEmpty())
        return std::unexpected(KorvaneCommandLaunchError{
            u"gsettings"_s, {}, u"gsettings was not found, so the desktop's proxy settings cannot be changed."_s});
    DesktopProxySettings desktop(*m_toolRunner, gsettingsPath);
    const StateFile state(m_stateFolder, stateFileName);

    const QString command = arguments.value(0);
    const qsizetype count = arguments.size();
    if ((command == u"-listnetworkserviceorder" || command == u"-listallnetworkservices") && count == 1) {
        if (const Step<void> available = desktop.checkAvailable(); !available)
            return available.error();
        const QString notice = u"An asterisk (*) denotes that a network service is disabled.\n"_s;
        if (command == u"-listallnetworkservices")
            return printed(notice + serviceName + u'\n');
        return printed(notice + u"(1) "_s + serviceName + u"\n(Hardware Port: "_s + serviceName + u", Device: "_s
                       + deviceName + u")\n\n"_s);
    }

    const bool known = (command == u"-getautoproxyurl" && count == 2) || (command == u"-setautoproxyurl" && count == 3)
        || (command == u"-setautoproxystate" && count == 3 && (arguments[2] == u"on" || arguments[2] == u"off"));
    if (!known)
        return KorvaneShellOutput{{}, u"networksetup: unsupported arguments: "_s + arguments.join(u' '), 1};
    if (arguments[1] != serviceName)
        return KorvaneShellOutput{{}, QStringLiteral("%1 is not a network service here; the only one is %2.")
                                          .arg(arguments[1], serviceName),
                                  1};

    const Step<QString> mode = desktop.read(modeKey);
    if (!mode)
        return mode.error();

    if (command == u"-getautoproxyurl") {
        const Step<QString> url = desktop.read(urlKey);
        if (!url)
            return url.error();
        // The desktop holds a URL Korvane did not set (or none): someone changed it since, and
        // the URLs Korvane set are no longer on it. Should one come back, it is theirs.
        if (std::optional<DesktopProxyRecord> record = state.read();
            record && !record->korvaneURLs.isEmpty() && !record->korvaneURLs.contains(*url)) {
            record->korvaneURLs.clear();
            state.replace(*record);
        }
        return printed(u"URL: "_s + (url->isEmpty() ? u"(null)"_s : printableURL(*url)) + u"\nEnabled: "_s
                       + (*mode == automaticMode ? u"Yes"_s : u"No"_s) + u'\n');
    }

    if (command == u"-setautoproxyurl") {
        DesktopProxyRecord record = state.read().value_or(DesktopProxyRecord{});
        // Automatic mode without a URL means proxy discovery: remember it, so switching off
        // gives it back instead of leaving discovery replaced by our file.
        if (*mode == automaticMode && !record.previousMode) {
            const Step<QString> url = desktop.read(urlKey);
            if (!url)
                return url.error();
            if (url->isEmpty())
                record.previousMode = automaticMode;
        }
        // The URL is Korvane's from before it is set: should the desktop take it and the record
        // then fail, it would be left behind as someone else's once the PAC address moves.
        record.rememberURL(arguments[2]);
        if (const auto error = state.write(record))
            return KorvaneShellOutput{{}, *error, 1};
        if (const Step<void> written = desktop.write(urlKey, arguments[2]); !written)
            return written.error();
        return printed({});
    }

    if (arguments[2] == u"on") {
        if (*mode == automaticMode)
            return printed({});
        // Remember the mode as it is now, even over an older record: it is what the user has
        // chosen since.
        DesktopProxyRecord record = state.read().value_or(DesktopProxyRecord{});
        record.previousMode = *mode;
        // The URL the automatic proxy goes on with is Korvane's, also one it found in place (left
        // by an earlier run whose record was lost): it follows the PAC address when that moves,
        // and switching off gives the desktop back.
        const Step<QString> url = desktop.read(urlKey);
        if (!url)
            return url.error();
        record.rememberURL(*url);
        if (const auto error = state.write(record))
            return KorvaneShellOutput{{}, *error, 1};
        if (const Step<void> written = desktop.write(modeKey, automaticMode); !written)
            return written.error();
        return printed({});
    }

    // Switching off.
    if (*mode != automaticMode)
        return printed({});
    const std::optional<DesktopProxyRecord> remembered = state.read();
    DesktopProxyRecord rest;
    if (remembered && remembered->previousMode == automaticMode) {
        // Discovery again: the desktop holds no URL of ours any more.
        if (const Step<void> written = desktop.write(urlKey, QString()); !written)
            return written.error();
    } else {
        // Without a record of what came before, no proxy is the safe choice: an automatic proxy
        // that points at a router that is gone would cut the desktop off.
        const QString previous = remembered && remembered->previousMode ? *remembered->previousMode : noProxyMode;
        if (const Step<void> written = desktop.write(modeKey, previous); !written)
            return written.error();
        // The URL stays in place, and stays Korvane's: a later start finds it known, whatever
        // the PAC address is by then.
        if (remembered)
            rest.korvaneURLs = remembered->korvaneURLs;
    }
    state.replace(rest);
    return printed({});
}

QSet<QString> KorvaneDesktopProxyCommandRunner::pacURLsItSet()
{
    const std::lock_guard lock(m_mutex);
    const std::optional<DesktopProxyRecord> record = StateFile(m_stateFolder, stateFileName).read();
    if (!record)
        return {};
    return QSet<QString>(record->korvaneURLs.cbegin(), record->korvaneURLs.cend());
}
