// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's language: every text the user reads is looked up in the
// translation for the system locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG),
// and stays English where there is none. The texts are marked where they
// are defined (QT_TRANSLATE_NOOP in tables, Tr() in code), so the build's
// catalogue finds them. User-interface thread only.

#include <QtGlobal>  // QT_TRANSLATE_NOOP
#include <initializer_list>
#include <string>

// The translation of the text (UTF-8) in the context, or the text itself.
std::string Tr(const char* context, const char* text);

// The text with %1, %2, ... replaced by the arguments in order: the one
// way a translated text takes numbers and names, whatever the translation
// does with the order.
std::string FillArgs(const std::string& text, std::initializer_list<std::string> args);

// The number with that many decimals as the user's locale writes it (its
// decimal separator, no grouping): "5,05" in German, "5.05" in English.
std::string FormatDecimal(double value, int decimals);

// The folder of the translations beside the program (<bin>/../share/tollisk/translations).
std::string DefaultTranslationsFolder();

// Loads the program's translation for the system locale from the folder, and
// Qt's own in that language for its buttons and file dialogs where it is
// installed. 1 when the program's translation was found; English stays
// otherwise, Qt's parts too. Once, at start-up.
int InstallTranslations(const std::string& folder);

// The text's translation for the system locale from the folder, looked up
// without the application object: for what the program prints before it
// opens a window (--help). The text itself where there is none.
std::string TrBeforeStart(const std::string& folder, const char* context, const char* text);
