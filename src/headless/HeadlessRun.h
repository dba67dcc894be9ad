// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `tollisk --headless`: one start of the program without a display. It takes
// the same lock and hands a request to a running instance (windowed or not)
// as a windowed start does; otherwise it runs the recorder without a window
// until a signal ends it.

#include <string>
#include <vector>

class CEndSignals;

// arguments: those after the program's name, without --headless. Makes the
// QCoreApplication; the end signals are installed already. The exit status.
int RunHeadless(int argc, char** argv, const std::vector<std::string>& arguments, CEndSignals& endSignals);
// A windowed start with no display: its request (/s, /a, or none) goes to a
// running instance, windowed or not, as ever; with none running it says
// noDisplayText and fails.
int HandOverWithoutDisplay(int argc, char** argv, const std::vector<std::string>& arguments,
                           const std::string& noDisplayText);
