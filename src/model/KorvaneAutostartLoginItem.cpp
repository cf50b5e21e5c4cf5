/*
 * Controls starting at login by creating, reading and deleting one desktop entry file. No state is
 * cached: isEnabled() parses the file on each call, so edits by other programs show up at once.
 * The text that entryText() produces must keep satisfying isEnabled(), or registering would
 * succeed while the status still read as off. Failures come back as full sentences built around
 * the system's reason.
 */
#include "KorvaneAutostartLoginItem.h"

#include "KorvanePrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString enableFailure(const QString& reason)
{
    return u"Korvane could not be set to open at login: %1."_s.arg(reason);
}

QString disableFailure(const QString& reason)
{
    return u"Korvane could not be stopped from opening at login: %1."_s.arg(reason);
}

} // namespace

KorvaneAutostartLoginItem::KorvaneAutostartLoginItem()
    : KorvaneAutostartLoginItem(standardAutostartFolder(), QCoreApplication::applicationFilePath())
{
}

KorvaneAutostartLoginItem::KorvaneAutostartLoginItem(const QString& autostartFolder, const QString& executablePath)
    : m_folder(autostartFolder)
    , m_executablePath(executablePath)
{
}

QString KorvaneAutostartLoginItem::standardAutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart"_s;
}

QString KorvaneAutostartLoginItem::entryPath() const
{
    return m_folder + u'/' + QLatin1StringView(entryFileName);
}

QString KorvaneAutostartLoginItem::execValue(const QString& program)
{
    // Inside double quotes, ", `, $ and \ take a backslash; a literal % is written %%.
    QString quoted = u"\""_s;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // The value is then a desktop-entry string, whose own escapes are undone first.
    QString value;
    // Quoting has to come first and this pass second, the reverse of how a reader undoes them. For
    // /opt/a$b%c the first pass gives "/opt/a\$b%%c" and this one "/opt/a\\$b%%c"; a backslash in
    // the path ends up as four. A line break becomes \n, so a path cannot start a new line in the
    // entry.
    for (const QChar c : std::as_const(quoted)) {
        switch (c.unicode()) {
        case u'\\': value += u"\\\\"_s; break;
        case u'\n': value += u"\\n"_s; break;
        case u'\t': value += u"\\t"_s; break;
        case u'\r': value += u"\\r"_s; break;
        default: value += c;
        }
    }
    return value;
}

QByteArray KorvaneAutostartLoginItem::entryText(const QString& executablePath)
{
    QString text = u"[Desktop Entry]\n"
                   u"Type=Application\n"
                   u"Name=Korvane\n"
                   u"Exec="_s;
    text += execValue(executablePath);
    text += u"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"_s;
    return text.toUtf8();
}

bool KorvaneAutostartLoginItem::isEnabled()
{
    QFile file(entryPath());
    // A file that cannot be opened, whether absent or unreadable, counts as not enabled.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Keys count only inside this group, so a Hidden=true under another heading has no
            // effect.
            inMainGroup = line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        // Blank lines drop out here. A commented-out "#Hidden=true" passes, but its key is
        // "#Hidden" and matches nothing.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Hidden" && value == u"true")
            return false;
        if (key == u"X-GNOME-Autostart-enabled" && value == u"false")
            return false;
    }
    // An empty file or one without the main group does not count as enabled.
    return sawMainGroup;
}

std::expected<void, QString> KorvaneAutostartLoginItem::registerItem()
{
    if (m_executablePath.isEmpty())
        return std::unexpected(enableFailure(u"the application's own path is not known"_s));
    // The desktop's autostart folder is shared with other programs: made (700) when missing, but
    // otherwise left as it is. The entry replaces whatever is at its place, a link included.
    const auto folder = korvaneOpenPrivateFolder(m_folder, true, KorvaneFolderUse::Shared);
    if (!folder)
        return std::unexpected(enableFailure(systemReason(folder.error())));
    // The whole entry is rewritten, so one that was switched off with Hidden=true becomes enabled
    // again. A result of 0 means success; anything else is a system error number.
    if (const int error = korvaneReplacePrivateFile(folder->get(), QLatin1StringView(entryFileName), entryText(m_executablePath),
                                                    KorvaneFolderUse::Shared))
        return std::unexpected(enableFailure(systemReason(error)));
    return {};
}

std::expected<void, QString> KorvaneAutostartLoginItem::unregisterItem()
{
    // An entry that is already gone counts as success, so the call can be repeated. If the entry
    // is a symbolic link, unlink removes the link and leaves its target.
    if (::unlink(QFile::encodeName(entryPath()).constData()) != 0 && errno != ENOENT)
        return std::unexpected(disableFailure(systemReason(errno)));
    return {};
}
