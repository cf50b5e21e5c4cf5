/*
 * Makes a temporary folder with five subfolders, points HOME and four XDG variables at them, and
 * records the object in a file-wide pointer that current() hands out. Code that looks these
 * variables up sees the temporary places only when it runs after the constructor.
 */
#include "KorvaneTestHome.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <sys/stat.h>

namespace {
KorvaneTestHome* g_current = nullptr;
}

KorvaneTestHome::KorvaneTestHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/korvane-test-XXXXXX"))
{
    Q_ASSERT(m_dir.isValid());
    const QDir root(m_dir.path());
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        root.mkpath(QString::fromLatin1(sub));
    // mkpath leaves the mode to the umask, while the XDG rules want the runtime folder open to its
    // owner alone (0700).
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toLocal8Bit());
    g_current = this;
}

KorvaneTestHome::~KorvaneTestHome()
{
    // A home made later may have taken the pointer over, and its entry must stay.
    if (g_current == this)
        g_current = nullptr;
}

QString KorvaneTestHome::dataHome() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data"));
}

QString KorvaneTestHome::configHome() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("config"));
}

KorvaneTestHome* KorvaneTestHome::current()
{
    return g_current;
}

unsigned korvaneEntryMode(const QString& path)
{
    struct stat info {};
    // A dangling link still gives its own mode; a failure of any kind gives 0.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}
