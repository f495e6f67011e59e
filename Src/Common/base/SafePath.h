#pragma once
// Whether a file may be written where a path leads, when the path runs
// through symbolic links somebody else may have planted.
//
// A program run by root (or by anyone) that writes through a link another
// user made writes wherever that user chose: a link "out.bin" in a shared
// folder pointing at /etc/passwd. The rule is the one the kernel applies
// with fs.protected_symlinks: a symbolic link is followed only when it
// belongs to the user running the program (the effective user) or to root.
// It is applied in every folder, not only in sticky world-writable ones as
// the kernel does, and to every link on the way: the final name and each
// folder before it, links inside link targets included. A path that does not
// exist (yet) is fine: what does not exist cannot lead anywhere else.

#include <QString>

// Empty when the file at path may be written (created or replaced); else the
// reason in the words of the messages, to follow "FILE: ": "ссылка
// принадлежит другому пользователю (OWNER)" for the final name, "ссылка LINK
// на пути к файлу принадлежит другому пользователю (OWNER)" for a folder on
// the way. A path
// that cannot be examined (a folder that may not be entered, a missing
// folder) is not refused here: the write itself then fails with its reason.
// target, when given, receives the path with every link on the way resolved:
// the file the write reaches (path itself when nothing was resolved).
QString WriteRefusal(const QString &path, QString *target = nullptr);

// Whether the two names lead to one file (the same device and inode, through
// hard links, symbolic links or any spelling). False when either does not
// exist.
bool IsSameFile(const QString &first, const QString &second);

// Whether the two names are one file by name, whether or not it exists yet:
// the same absolute path once "." and ".." are taken out and the folder's
// links resolved (a file not made yet has no identity to compare), or one
// file by IsSameFile.
bool IsSamePath(const QString &first, const QString &second);
