#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at a fresh
// temporary folder for the life of the object, so a test never reads or writes the user's own
// files. Create it before the application object.
class KorvaneTestHome {
public:
    KorvaneTestHome();
    ~KorvaneTestHome();

    KorvaneTestHome(const KorvaneTestHome&) = delete;
    KorvaneTestHome& operator=(const KorvaneTestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString configHome() const; // $XDG_CONFIG_HOME

    // The one home of the running test executable (set by KORVANE_TEST_MAIN).
    static KorvaneTestHome* current();

private:
    QTemporaryDir m_dir;
};

// The type and permission bits of the entry at `path` itself (a link is not followed); 0 when
// nothing is there.
unsigned korvaneEntryMode(const QString& path);
