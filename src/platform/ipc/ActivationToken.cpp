// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/ActivationToken.h"

#include <QByteArray>
#include <QString>

// Both functions work on one process-wide variable, so setting a token overwrites the launcher's.
std::string LauncherActivationToken() { return qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString(); }

// Child processes started while it is set inherit it.
void UseActivationToken(const std::string& token) { qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token)); }
