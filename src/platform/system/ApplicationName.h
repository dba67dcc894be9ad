// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application name: the caption of message boxes that name none, the
// executable's file name without its extension. Set once at start-up.

#include <string>

const std::string& GetApplicationName();
void SetApplicationName(const std::string& name);
