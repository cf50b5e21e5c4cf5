#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Turns the byte stream a child writes into log lines.
//
// Lines end at any Unicode line break (U+000A to U+000D, U+0085, U+2028, U+2029); each line is
// trimmed of white space and empty lines are skipped, so "\r\n" ends one line. A read that
// stops inside a UTF-8 sequence or inside a line is completed by the next read, so the way the
// pipe happens to cut the stream never changes the lines. A read that is not valid UTF-8 is
// dropped whole; the unfinished line before it is delivered as it stands.
class KorvaneOutputLineSplitter {
public:
    // An unfinished line longer than this is delivered as a line of its own, so a child that
    // never writes a line break cannot make us hold an unbounded amount of text.
    static constexpr qsizetype maximumPendingLength = 64 * 1024;

    // Feeds one read; returns the lines it completes, in order.
    QStringList feed(const QByteArray& bytes);

    // The stream has ended: returns the unfinished line, if it holds anything.
    QStringList finish();

private:
    void appendLines(const QString& text, QStringList& lines);
    void flushPending(QStringList& lines);

    QByteArray m_incompleteSequence; // the start of a UTF-8 sequence the next read completes
    QString m_pendingLine;           // text after the last line break
};
