// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's desktop trash, as the freedesktop.org trash specification lays
// it out: $XDG_DATA_HOME/Trash (or ~/.local/share/Trash), a file in files/
// and its original place and time in info/<name>.trashinfo, so the desktop's
// file manager can restore it under its name.

#include <string>

// Moves the file (a full path) to the home trash, with its .trashinfo, by a
// rename: a name taken in the trash gets " 2", " 3" ... before its extension.
// 1 on success; 0 when there is no home trash or it is on another file
// system, and the file then stays where it was.
int MoveToTrash(const std::string& path);
