// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own diagnostics: silent unless TOLLISK_DIAG is set in the
// environment, then one line per event on standard error, stamped with the
// monotonic clock in microseconds so a script can time start-up from outside.

// Prints "[diag] <monotonic us> <event>" when diagnostics are on.
void Diagnostic(const char* event);
// Whether TOLLISK_DIAG is on, so a caller builds an event's text only then.
bool DiagnosticsEnabled();

// Prints "<application name>: <text>" on standard error, diagnostics on or
// off: for the few failures that have no window to show them in.
void ReportOnTerminal(const char* text);

// Prints text and a line end on standard output when that is a terminal (a
// user who typed --help there reads it there); elsewhere nothing.
void PrintOnTerminal(const char* text);
