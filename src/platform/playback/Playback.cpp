// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/playback/Playback.h"

std::unique_ptr<IPlayback> CreatePlayback() { return nullptr; }
