#pragma once

#include "KorvaneFileDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <expected>

// Every file Korvane writes is private to the user: files 600 and folders 700 from the moment
// they exist (never created wider and narrowed afterwards), written without following a symbolic
// link at their place (unless a caller lets one to the user's own file be followed). These are the
// calls that do it; nothing else in Korvane creates a file.
//
// Failures are errno values: ELOOP or ENOTDIR when a link or something other than the expected
// kind of entry is in the place, EPERM when the folder or file belongs to another user.

// Creates the missing folders of the path, each with permissions 700. Folders that exist are used
// as they are (links among them are followed: a data folder may live on another disk). Gives 0,
// or the errno of the failure (ENOTDIR when something other than a folder is in the way).
int korvaneMakePrivateFolders(const QString& path);

// How a folder that is to hold a private file is treated when it exists already.
enum class KorvaneFolderUse {
    // Korvane's own folder: a file in its place is refused, one of another user is refused, and
    // its mode is narrowed to 700. A link in its place is treated as KorvaneLinks says.
    Own,
    // A folder that other programs use as well (the desktop's autostart folder): used as it is.
    Shared,
};

// What is done with a symbolic link in the place of a file or folder of Korvane's own.
enum class KorvaneLinks {
    // Refused (ELOOP).
    Refused,
    // Followed when it leads to a plain file (or a folder, in a folder's place) of the user's own,
    // which is then treated as if it were in the link's place; the user may keep the file in a
    // folder of configuration files under version control. A link that leads nowhere, to another
    // user's, or to something else is refused (ELOOP).
    FollowedToOwn,
};

// Opens the folder, creating it and its missing parents (700) unless `create` is false; a
// missing folder that is not to be created gives a closed descriptor and no error.
std::expected<KorvaneFileDescriptor, int> korvaneOpenPrivateFolder(const QString& path, bool create,
                                                                   KorvaneFolderUse use = KorvaneFolderUse::Own,
                                                                   KorvaneLinks links = KorvaneLinks::Refused);

// How long a temporary of korvaneReplacePrivateFile must have gone unwritten before a later write
// of the same file takes it for the leftover of a crash. A write lives for milliseconds (seconds on
// a stalled disk), so this is far beyond any write still under way; were one ever older, its
// rename would fail and say so, and the file would stay as it was, whole.
inline constexpr std::chrono::minutes korvaneStaleTemporaryAge{10};

// Replaces the file `name` in the open folder as a whole: the bytes go to a new file of mode 600
// beside it (".NAME.tmp-" and a random suffix), are synced, and the new file is renamed over the
// old one. A crash never leaves half a file, and a link at the file's place is replaced, not
// followed. Gives 0, or the errno.
//
// A crash between the write and the rename leaves that temporary behind. In Korvane's own folder
// each write first removes the temporaries of the same file that such a crash left: plain files of
// the user's own, named exactly as a temporary of `name` is, not written to for
// korvaneStaleTemporaryAge (a write under way, in this process or another Korvane, is younger).
// A link of that name, another file's temporary and anything in a shared folder are left alone.
int korvaneReplacePrivateFile(int folder, const QString& name, QByteArrayView bytes, KorvaneFolderUse use = KorvaneFolderUse::Own);

// Writes the file at `path` as korvaneReplacePrivateFile does, in Korvane's own folder (created
// when missing). A failure gives a clause that names the folder or file at fault and why:
// "/x/Korvane is a symbolic link".
std::expected<void, QString> korvaneWritePrivateFile(const QString& path, QByteArrayView bytes);

// Makes sure a file that another component writes in place (its content kept) is private: a
// missing one is created empty with mode 600 (never through a link), an existing one narrowed to
// 600. Refuses anything but a plain file (EISDIR for a folder, EINVAL for the rest) and a file of
// another user (EPERM); a link in its place is treated as `links` says (ELOOP when refused).
// Gives 0, or the errno of the failure.
int korvaneMakeFilePrivate(const QString& path, KorvaneLinks links = KorvaneLinks::Refused);

// A failure of the calls above at `path`, as a clause: "/x/y is a symbolic link".
QString korvanePrivateFileProblem(const QString& path, int error);

// Narrows the process's file creation mask to 077 while it lives, so that files a library creates
// on our behalf (QSettings' lock and temporary files) are private from their first moment. The
// mask belongs to the whole process: hold it only around a short call on the main thread. It only
// ever narrows what is created meanwhile.
class KorvanePrivateFileMask {
public:
    KorvanePrivateFileMask();
    ~KorvanePrivateFileMask();
    KorvanePrivateFileMask(const KorvanePrivateFileMask&) = delete;
    KorvanePrivateFileMask& operator=(const KorvanePrivateFileMask&) = delete;

private:
    unsigned m_previous;
};
