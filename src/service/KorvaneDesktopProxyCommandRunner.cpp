#include "KorvaneDesktopProxyCommandRunner.h"

#include "KorvaneJson.h"
#include "KorvanePrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString& modeKey = KorvaneDesktopProxySettings::modeKey;
const QString& urlKey = KorvaneDesktopProxySettings::urlKey;
const QString automaticMode = u"auto"_s;
const QString noProxyMode = u"none"_s;

KorvaneShellOutput printed(const QString& text)
{
    return KorvaneShellOutput{text, {}, 0};
}

// A change the desktop did not take, as a failed answer that says why.
KorvaneShellOutput refused(const QString& message)
{
    return KorvaneShellOutput{{}, message, 1};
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
    auto folder = korvaneOpenPrivateFolder(path, create);
    if (folder)
        return std::move(*folder);
    switch (const int error = folder.error()) {
    case ELOOP:
    case ENOTDIR:
        return std::unexpected(QStringLiteral("%1 is not a folder of its own (a link or a file is in its place).").arg(path));
    case EPERM:
        return std::unexpected(QStringLiteral("%1 belongs to another user.").arg(path));
    default:
        return std::unexpected(QStringLiteral("Could not open %1: %2").arg(path, systemError(error)));
    }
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
        if (const int error = korvaneReplacePrivateFile(folder->get(), m_name, bytes))
            return QStringLiteral("Could not save %1: %2").arg(path(), systemError(error));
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

KorvaneDesktopProxyCommandRunner::KorvaneDesktopProxyCommandRunner(QString stateFolder)
    : m_stateFolder(std::move(stateFolder))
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

    const QString command = arguments.value(0);
    const qsizetype count = arguments.size();
    const bool listing = (command == u"-listnetworkserviceorder" || command == u"-listallnetworkservices") && count == 1;
    const bool known = listing || (command == u"-getautoproxyurl" && count == 2)
        || (command == u"-setautoproxyurl" && count == 3)
        || (command == u"-setautoproxystate" && count == 3 && (arguments[2] == u"on" || arguments[2] == u"off"));
    if (!known)
        return KorvaneShellOutput{{}, u"networksetup: unsupported arguments: "_s + arguments.join(u' '), 1};
    if (!listing && arguments[1] != serviceName)
        return KorvaneShellOutput{{}, QStringLiteral("%1 is not a network service here; the only one is %2.")
                                          .arg(arguments[1], serviceName),
                                  1};

    // Without the proxy settings there is nothing here that could be run.
    std::expected<KorvaneDesktopProxySettings::Access, QString> opened = m_desktop.open();
    if (!opened)
        return std::unexpected(KorvaneCommandLaunchError{executable, arguments, opened.error()});
    KorvaneDesktopProxySettings::Access& desktop = *opened;
    const StateFile state(m_stateFolder, stateFileName);

    if (listing) {
        const QString notice = u"An asterisk (*) denotes that a network service is disabled.\n"_s;
        if (command == u"-listallnetworkservices")
            return printed(notice + serviceName + u'\n');
        return printed(notice + u"(1) "_s + serviceName + u"\n(Hardware Port: "_s + serviceName + u", Device: "_s
                       + deviceName + u")\n\n"_s);
    }

    const QString mode = desktop.read(modeKey);

    if (command == u"-getautoproxyurl") {
        const QString url = desktop.read(urlKey);
        // The desktop holds a URL Korvane did not set (or none): someone changed it since, and
        // the URLs Korvane set are no longer on it. Should one come back, it is theirs.
        if (std::optional<DesktopProxyRecord> record = state.read();
            record && !record->korvaneURLs.isEmpty() && !record->korvaneURLs.contains(url)) {
            record->korvaneURLs.clear();
            state.replace(*record);
        }
        return printed(u"URL: "_s + (url.isEmpty() ? u"(null)"_s : printableURL(url)) + u"\nEnabled: "_s
                       + (mode == automaticMode ? u"Yes"_s : u"No"_s) + u'\n');
    }

    if (command == u"-setautoproxyurl") {
        DesktopProxyRecord record = state.read().value_or(DesktopProxyRecord{});
        // Automatic mode without a URL means proxy discovery: remember it, so switching off
        // gives it back instead of leaving discovery replaced by our file.
        if (mode == automaticMode && !record.previousMode && desktop.read(urlKey).isEmpty())
            record.previousMode = automaticMode;
        // The URL is Korvane's from before it is set: should the desktop take it and the record
        // then fail, it would be left behind as someone else's once the PAC address moves.
        record.rememberURL(arguments[2]);
        if (const auto error = state.write(record))
            return refused(*error);
        if (const auto error = desktop.write(urlKey, arguments[2]))
            return refused(*error);
        return printed({});
    }

    if (arguments[2] == u"on") {
        if (mode == automaticMode)
            return printed({});
        // Remember the mode as it is now, even over an older record: it is what the user has
        // chosen since.
        DesktopProxyRecord record = state.read().value_or(DesktopProxyRecord{});
        record.previousMode = mode;
        // The URL the automatic proxy goes on with is Korvane's, also one it found in place (left
        // by an earlier run whose record was lost): it follows the PAC address when that moves,
        // and switching off gives the desktop back.
        record.rememberURL(desktop.read(urlKey));
        if (const auto error = state.write(record))
            return refused(*error);
        if (const auto error = desktop.write(modeKey, automaticMode))
            return refused(*error);
        return printed({});
    }

    // Switching off.
    if (mode != automaticMode)
        return printed({});
    const std::optional<DesktopProxyRecord> remembered = state.read();
    DesktopProxyRecord rest;
    if (remembered && remembered->previousMode == automaticMode) {
        // Discovery again: the desktop holds no URL of ours any more.
        if (const auto error = desktop.write(urlKey, QString()))
            return refused(*error);
    } else {
        // Without a record of what came before, no proxy is the safe choice: an automatic proxy
        // that points at a router that is gone would cut the desktop off.
        const QString previous = remembered && remembered->previousMode ? *remembered->previousMode : noProxyMode;
        if (const auto error = desktop.write(modeKey, previous))
            return refused(*error);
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
