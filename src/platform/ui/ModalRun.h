// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program's dialogs run and how they follow their owner into the tray.
// User-interface thread only.

#include <QPointer>
#include <QWidget>
#include <vector>

class QDialog;

// Shows the dialog modal to its owner only (to the whole program when it has
// none), so the program's other windows, the tray icon among them, keep
// taking input, and waits for it to end. The wait is a loop of its own that
// only the dialog's ending (accept, reject, done) ends: a dialog hidden with
// its owner goes on waiting and comes back with it. Returns the dialog's result.
int RunWindowModal(QDialog& dialog);

// The windows the program waits on: every dialog that RunWindowModal runs and
// every popup menu that is open. Each has a loop of its own running beneath
// the caller, so the program cannot end until they have closed: a request to
// end closes them (the dialogs rejected, as if cancelled; the menus choosing
// nothing) and lets their callers take the ending's way.
bool ModalWindowsShowing();
// Closes them, the innermost first.
void CloseModalWindows();

// The shown windows that the window owns (its dialogs and theirs, owners
// before what they own), each hidden, so they go into the tray with it.
std::vector<QPointer<QWidget>> HideOwnedWindows(const QWidget* owner);
// Shows the windows again, in that order, each on top of the one before; the
// last one takes the focus. Windows that have ended since are left alone.
void ShowOwnedWindows(const std::vector<QPointer<QWidget>>& windows);
