// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Translation.h"

#include "platform/system/DynamicLibrary.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <filesystem>

// Looks up texts in the user's language and formats the values put into them. Tr asks the
// translators installed on the application, so it yields the source text until InstallTranslations
// has succeeded. TrBeforeStart loads a translator of its own for each call instead; both find the
// catalogue through LoadOwn.
std::string Tr(const char* context, const char* text) {
  return QCoreApplication::translate(context, text).toStdString();
}

std::string FillArgs(const std::string& text, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One pass over the text, so a "%2" inside an inserted argument stays as it is. One digit
    // counts: "%10" is "%1" followed by "0". With two arguments, "%3" is copied unchanged.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string FormatDecimal(double value, int decimals) {
  QLocale locale;
  // Set on a local copy; the default locale keeps its grouping.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', decimals).toStdString();
}

std::string DefaultTranslationsFolder() {
  const std::string folder = GetExecutableDirectory();
  if (folder.empty()) return {};
  // Resolves ".." textually, without following symbolic links: "/usr/bin/../share" becomes
  // "/usr/share".
  return std::filesystem::path(folder + "/../" TOLLISK_TRANSLATIONS_SUBDIR).lexically_normal().string();
}

namespace {

int LoadOwn(QTranslator* translator, const std::string& folder) {
  return translator->load(QLocale::system(), QStringLiteral("tollisk"), QStringLiteral("_"),
                          QString::fromStdString(folder))
             ? 1
             : 0;
}

}  // namespace

int InstallTranslations(const std::string& folder) {
  // Owned by the application for the rest of the run.
  auto* own = new QTranslator(QCoreApplication::instance());
  if (!LoadOwn(own, folder)) {
    delete own;
    return 0;
  }
  QCoreApplication::installTranslator(own);
  // Qt's own dialogs and buttons in the same language, never in one the
  // program's texts around them do not speak.
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(QLocale(own->language()), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
  // Still 1 when only Qt's own catalogue is absent.
  return 1;
}

std::string TrBeforeStart(const std::string& folder, const char* context, const char* text) {
  QTranslator translator;
  if (!LoadOwn(&translator, folder)) return text;
  // Unlike QCoreApplication::translate, a bare translator returns an empty string for an unknown
  // text.
  const QString found = translator.translate(context, text);
  return found.isEmpty() ? std::string(text) : found.toStdString();
}
