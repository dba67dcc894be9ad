// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The help pages: a folder of HTML pages installed with the program and shown
// in the user's browser. User-interface thread only.

#include <string>

class QWidget;
class IDesktopServices;
class IUserDialogs;

// The topics.
inline constexpr const char kWelcomeTopic[] = "Welcome.htm";
inline constexpr const char kOptionsTopic[] = "Options.htm";

// What the user is told when no page can be shown, and its caption.
extern const char* const kHelpFailedText;
extern const char* const kHelpFailedCaption;

// <program folder>/../share/tollisk/help, normalised, as an installed program
// and the build tree both lay it out (not the doc folder, which minimal systems
// leave out); empty when the program's folder is unknown.
std::string DefaultHelpFolder();

// Opens file://<helpFolder>/<topic> through the desktop (helpFolder empty:
// DefaultHelpFolder()). When the page is missing or nothing takes it, shows the
// failure box, owned by owner, and returns 0; 1 when the page was handed on (the
// box then comes once, later, should the opener fail).
int ShowHelpTopic(QWidget* owner, const std::string& helpFolder, const char* topic, IDesktopServices* desktop,
                  IUserDialogs* dialogs);
