/*
 * Works out the system's name and version in two steps: current() gathers the os-release text and
 * the kernel's facts, and fromFacts() chooses between them without touching the system. The
 * distribution is used only when it gives both a name and a version that starts with a digit.
 * Otherwise name and numbers both come from the kernel, so the two sources are never mixed.
 * Numbers that are missing become 0.
 */
#include "KorvaneOSVersion.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <optional>

namespace {

// The value of KEY=value in an os-release text, with shell-style quotes removed.
QString osReleaseValue(const QString& text, QStringView key)
{
    const QStringList lines = text.split(u'\n');
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        // The "=" must follow at once, so a longer key that merely starts with this one does not
        // match. The first matching line decides.
        if (!line.startsWith(key) || line.mid(key.size(), 1) != u"=")
            continue;
        QString value = line.mid(key.size() + 1);
        // The size check keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return value.trimmed();
    }
    return {};
}

// Up to three leading decimal numbers of a version text ("22.04" → 22, 4; "6.1.0-18-amd64" →
// 6, 1, 0). Nothing when the text does not start with a number.
std::optional<QList<int>> leadingNumbers(const QString& text)
{
    QList<int> numbers;
    qsizetype i = 0;
    const auto isDigit = [&text](qsizetype at) { return at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; };
    while (numbers.size() < 3 && isDigit(i)) {
        qint64 value = 0;
        while (isDigit(i)) {
            // Capped so that a very long run of digits still fits an int; the remaining digits are
            // consumed all the same.
            value = std::min<qint64>(value * 10 + (text.at(i).unicode() - u'0'), 999999999);
            ++i;
        }
        numbers.append(static_cast<int>(value));
        if (i < text.size() && text.at(i) == u'.')
            ++i;
        else
            break;
    }
    if (numbers.isEmpty())
        return std::nullopt;
    return numbers;
}

KorvaneOSVersion withNumbers(QString name, const QList<int>& numbers)
{
    KorvaneOSVersion version;
    version.name = std::move(name);
    // value() gives 0 past the end of the list: "12" becomes 12, 0, 0.
    version.major = numbers.value(0);
    version.minor = numbers.value(1);
    version.patch = numbers.value(2);
    return version;
}

} // namespace

QString KorvaneOSVersion::text() const
{
    return QStringLiteral("%1 %2.%3.%4").arg(name).arg(major).arg(minor).arg(patch);
}

KorvaneOSVersion KorvaneOSVersion::fromFacts(const QString& osRelease, const QString& kernelType, const QString& kernelVersion)
{
    const QString name = osReleaseValue(osRelease, u"NAME");
    const auto distributionNumbers = leadingNumbers(osReleaseValue(osRelease, u"VERSION_ID"));
    if (!name.isEmpty() && distributionNumbers)
        return withNumbers(name, *distributionNumbers);

    // Rolling distributions have no version number; the kernel's is the version that means
    // something there.
    QString kernelName = kernelType.trimmed();
    if (kernelName.compare(QStringLiteral("linux"), Qt::CaseInsensitive) == 0 || kernelName.isEmpty())
        kernelName = QStringLiteral("Linux");
    return withNumbers(kernelName, leadingNumbers(kernelVersion).value_or(QList<int>{}));
}

KorvaneOSVersion KorvaneOSVersion::current()
{
    QString osRelease;
    // The second path is tried only when the first cannot be opened. When neither opens, the text
    // stays empty and the kernel's facts are used.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            osRelease = QString::fromUtf8(file.read(64 * 1024));
            break;
        }
    }
    return fromFacts(osRelease, QSysInfo::kernelType(), QSysInfo::kernelVersion());
}
