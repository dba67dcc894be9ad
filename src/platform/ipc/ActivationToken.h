// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The activation token a Wayland window needs to come to the front. A second
// start sends the one its launcher gave it over the request channel; the
// running instance sets it before its window comes up for the request.

#include <string>

// The activation token the launcher handed this start (XDG_ACTIVATION_TOKEN),
// empty when there is none.
std::string LauncherActivationToken();
// Hands a token to the window system for the next activation of a window: a
// Wayland compositor then lets it come to the front. (Qt takes it from
// XDG_ACTIVATION_TOKEN when a window is activated, and clears it.)
void UseActivationToken(const std::string& token);
