// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File operations with the contracts the recorder relies on. Each returns 1 on
// success and 0 on failure.

#include <string>

// Creates a new, empty file named prefix + a unique suffix + ".tmp" in
// directory, never reusing a name that exists, and stores its full path. Fails
// when the directory does not exist or is not writable.
[[nodiscard]] int CreateUniqueFile(const std::string& directory, const std::string& prefix, std::string* path);

// The same, keeping the file open: *fd is the descriptor of the exclusive
// create itself, open for reading and writing, and it holds an exclusive flock on the
// file, so that another process can tell a file in use from one left behind.
// Writing through this descriptor, rather than opening the name again, means
// nobody can swap the file in between and nothing is ever truncated.
[[nodiscard]] int CreateUniqueFile(const std::string& directory, const std::string& prefix, std::string* path, int* fd);

// Moves a file to a new name; fails when the new name exists. Works across file
// systems (by copying and deleting).
[[nodiscard]] int MoveFileNoReplace(const std::string& from, const std::string& to);

// Copies a file, on the disk (fsync) before it reports success; a copy cut
// short (a full disk) reports failure and leaves nothing under the target's
// name that was not there before. With failIfExists 1 an existing target is
// never replaced; with 0 it is replaced whole: the copy goes to a temporary
// name beside it and is renamed over it, taking the replaced file's permission
// bits (and owner where allowed); a symbolic link is followed and the file it
// names is replaced. Hard links to the replaced file are not kept.
[[nodiscard]] int CopyFile(const std::string& from, const std::string& to, int failIfExists);

// Writes `contents` as the file at path, replacing it whole as CopyFile with
// failIfExists 0 does (the old file stays as it was when the write fails); a
// new file is made with mode 0644. On the disk before it reports success.
[[nodiscard]] int WriteFileReplacing(const std::string& path, const std::string& contents);

// Copies the whole of the open regular file `in` (read from its start, its
// position untouched) into a new file made as CreateUniqueFile makes one, and
// brings the copy to the disk (fsync) before it reports success; *fd is the
// copy's descriptor, as CreateUniqueFile gives it. A copy that fails leaves
// nothing behind. It reads through the descriptor, so a file whose name is
// gone (its folder removed) can still be copied while it is held open.
[[nodiscard]] int CopyOpenFile(int in, const std::string& directory, const std::string& prefix, std::string* path,
                               int* fd);

[[nodiscard]] int DeleteFile(const std::string& path);

// Bringing a descriptor's data to the disk: fsync (kFile: data and metadata)
// or fdatasync (kData). Every sync of the program's files goes through here,
// retried when a signal interrupts it; 1 when it is done.
enum class DiskSync { kFile, kData };
[[nodiscard]] int SyncToDisk(int fd, DiskSync kind);
// What SyncToDisk calls, the system's calls unless a test hands in its own to
// play a failing disk (0 on success, as the system calls): safe to change
// while the sync thread runs. Returns the one it replaces; nullptr restores
// the system's.
using DiskSyncCall = int (*)(int fd, DiskSync kind);
DiskSyncCall SetDiskSyncCall(DiskSyncCall call);

// The file's length in bytes, or -1 when it cannot be read.
long long FileLength(const std::string& path);
