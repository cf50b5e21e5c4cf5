#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a hand-written file under tests/fixtures, or an empty array when it cannot be
// read (tests compare against expected content, so a missing file fails them visibly).
inline QByteArray korvaneFixture(const QString& relativePath)
{
    QFile file(QStringLiteral(KORVANE_FIXTURES_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A golden file holds one line: the exact bytes expected, then a line feed.
inline QByteArray korvaneGolden(const QString& relativePath)
{
    QByteArray bytes = korvaneFixture(relativePath);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}
