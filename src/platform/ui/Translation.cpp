// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Translation.h"

#include "platform/system/DynamicLibrary.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <filesystem>

std::string Tr(const char* context, const char* text) {
  return QCoreApplication::translate(context, text).toStdString();
}

std::string FillArgs(const std::string& text, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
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
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', decimals).toStdString();
}

std::string DefaultTranslationsFolder() {
  const std::string folder = GetExecutableDirectory();
  if (folder.empty()) return {};
  return std::filesystem::path(folder + "/../" TOLLISK_TRANSLATIONS_SUBDIR).lexically_normal().string();
}

int InstallTranslations(const std::string& folder) {
  const QLocale locale = QLocale::system();
  // Owned by the application for the rest of the run.
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
  auto* own = new QTranslator(QCoreApplication::instance());
  if (!own->load(locale, QStringLiteral("tollisk"), QStringLiteral("_"), QString::fromStdString(folder))) {
    delete own;
    return 0;
  }
  QCoreApplication::installTranslator(own);
  return 1;
}
