#pragma once

#include <QString>

#include <optional>

class QVariant;

// The application's own preferences file, read and written through typed values. The file is
// text, so the type of a value is read back from its text: a stored false reads back as false,
// and a value that does not read as the asked type (a list where a text is asked, "yes" where a
// boolean is asked, "12x" where an integer is asked) counts as absent, so the caller's default
// applies. Lines of the file that cannot be read at all are skipped; the entries around them
// still count. The file is read afresh for each value, so stores over the same file agree.
class KorvanePreferenceStore {
public:
    // Over the file at this path; nothing is read or created until it is used.
    explicit KorvanePreferenceStore(const QString& filePath);

    KorvanePreferenceStore(const KorvanePreferenceStore&) = delete;
    KorvanePreferenceStore& operator=(const KorvanePreferenceStore&) = delete;

    // $XDG_CONFIG_HOME/Korvane/Korvane.conf (~/.config when the variable is not set).
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    // Whether the file holds a value under the key, whatever it reads as.
    bool contains(const QString& key) const;

    // Each write reaches the file at once. False when the file could not be written; the value
    // is then not stored, and writeFailure() says why. A folder or file the store creates gets
    // permissions 700 or 600.
    bool setBool(const QString& key, bool value);
    bool setString(const QString& key, const QString& value);
    bool setInteger(const QString& key, qint64 value);

    // Why the last write failed, as the end of a sentence ("the disk holding /home/ada/.config
    // is full"); empty after a write that succeeded.
    QString writeFailure() const { return m_writeFailure; }

private:
    QVariant value(const QString& key) const;
    bool write(const QString& key, const QVariant& value);
    QString failedWrite(const QString& key, const QVariant& value);

    QString m_filePath;
    QString m_writeFailure;
};
