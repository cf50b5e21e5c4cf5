#include "KorvanePreferenceStore.h"

#include "KorvanePrivateFiles.h"
#include "KorvaneText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the settings file could not be saved in its place, as far as can be seen from outside: the
// file is saved as a new file in its folder that then replaces the old one.
QString saveFailureReason(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    if (file.isDir())
        return u"%1 is a folder, not a file"_s.arg(QDir::toNativeSeparators(path));
    if (file.exists() && !file.isWritable())
        return u"%1 is read-only"_s.arg(QDir::toNativeSeparators(path));
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return u"the folder %1 cannot be written to (%2)"_s.arg(folder, systemError(errno));
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 && disk.f_bavail == 0)
        return u"the disk holding %1 is full"_s.arg(folder);
    return u"%1 could not be written"_s.arg(QDir::toNativeSeparators(path));
}

} // namespace

KorvanePreferenceStore::KorvanePreferenceStore(const QString& filePath)
    : m_filePath(filePath)
{
}

QVariant KorvanePreferenceStore::value(const QString& key) const
{
    return QSettings(m_filePath, QSettings::IniFormat).value(key);
}

QString KorvanePreferenceStore::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Korvane/Korvane.conf"_s;
}

std::optional<bool> KorvanePreferenceStore::boolValue(const QString& key) const
{
    const QVariant value = this->value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == u"true")
            return true;
        if (text == u"false")
            return false;
    }
    return std::nullopt;
}

std::optional<QString> KorvanePreferenceStore::stringValue(const QString& key) const
{
    const QVariant value = this->value(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<qint64> KorvanePreferenceStore::integerValue(const QString& key) const
{
    const QVariant value = this->value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
        return qint64(value.toUInt());
    case QMetaType::QString:
        return KorvaneText::parseInteger(value.toString());
    default:
        return std::nullopt;
    }
}

bool KorvanePreferenceStore::contains(const QString& key) const
{
    return QSettings(m_filePath, QSettings::IniFormat).contains(key);
}

bool KorvanePreferenceStore::setBool(const QString& key, bool value)
{
    return write(key, value);
}

bool KorvanePreferenceStore::setString(const QString& key, const QString& value)
{
    return write(key, value);
}

bool KorvanePreferenceStore::setInteger(const QString& key, qint64 value)
{
    return write(key, value);
}

bool KorvanePreferenceStore::write(const QString& key, const QVariant& value)
{
    m_writeFailure = failedWrite(key, value);
    return m_writeFailure.isEmpty();
}

QString KorvanePreferenceStore::failedWrite(const QString& key, const QVariant& value)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    // Korvane's own folder: made, or narrowed to, 700. The user may keep it, or the file, in a
    // folder of configuration files and link it here: a link to a folder or file of the user's own
    // is followed, and what it leads to made private.
    if (const auto opened = korvaneOpenPrivateFolder(folder, true, KorvaneFolderUse::Own, KorvaneLinks::FollowedToOwn); !opened) {
        if (opened.error() == ELOOP || opened.error() == EPERM)
            return korvanePrivateFileProblem(QDir::toNativeSeparators(folder), opened.error());
        return u"the folder %1 could not be created (%2)"_s.arg(QDir::toNativeSeparators(folder), systemError(opened.error()));
    }
    // Made (or narrowed to) a private file before the settings are saved: a save keeps the
    // permissions of the file it replaces, and writes through a link to the file it leads to.
    if (const int error = korvaneMakeFilePrivate(m_filePath, KorvaneLinks::FollowedToOwn)) {
        if (error == EISDIR)
            return saveFailureReason(m_filePath);
        if (error == ELOOP || error == EPERM || error == EINVAL)
            return korvanePrivateFileProblem(QDir::toNativeSeparators(m_filePath), error);
        return u"%1 could not be created (%2)"_s.arg(QDir::toNativeSeparators(m_filePath), systemError(error));
    }
    // The save's lock and temporary files, beside the file, are private from their first moment.
    const KorvanePrivateFileMask privateFiles;
    // A QSettings object keeps the first error it met for good, so each write has its own.
    QSettings settings(m_filePath, QSettings::IniFormat);
    const std::optional<QVariant> previous = settings.contains(key) ? std::optional(settings.value(key)) : std::nullopt;
    settings.setValue(key, value);
    settings.sync();
    // A format error only means that unreadable lines of the old file were dropped: the new file
    // was written.
    if (settings.status() != QSettings::AccessError)
        return {};
    // QSettings would keep the value it could not store (for every object over this file) and
    // write it with a later change; put the previous state back instead.
    if (previous)
        settings.setValue(key, *previous);
    else
        settings.remove(key);
    return saveFailureReason(m_filePath);
}
