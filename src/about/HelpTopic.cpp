// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/HelpTopic.h"

#include "platform/system/DynamicLibrary.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <system_error>

// Finds a topic's page on disk and asks the desktop to show it, with these texts for failure. A
// failure known at once is told before ShowHelpTopic returns; a later one arrives through the
// callback, which may run after the caller has moved on. The texts are only marked for translation
// here and stay in English.
const char* const kHelpFailedText =
    QT_TRANSLATE_NOOP("Message",
                      "There was a problem launching HtmlHelp.  You may not have it installed on your system.  "
                      "Please see readme.txt for more information.");
const char* const kHelpFailedCaption = QT_TRANSLATE_NOOP("Message", "Help Failed to Launch");

std::string DefaultHelpFolder() {
  const std::string folder = GetExecutableDirectory();
  if (folder.empty()) return {};
  // Works on the text alone: /opt/t/bin/../x becomes /opt/t/x, whether or not the folder exists.
  return std::filesystem::path(folder + "/../" TOLLISK_HELP_SUBDIR).lexically_normal().string();
}

int ShowHelpTopic(QWidget* owner, const std::string& helpFolder, const char* topic, IDesktopServices* desktop,
                  IUserDialogs* dialogs) {
  const std::string folder = helpFolder.empty() ? DefaultHelpFolder() : helpFolder;
  int shown = 0;
  if (!folder.empty() && topic != nullptr && *topic != 0 && desktop != nullptr) {
    const std::string page = folder + "/" + topic;
    // With an error code the check does not throw on a file system error; a page that cannot be
    // examined counts as missing.
    std::error_code error;
    // A browser handed a missing file shows its own error page, or nothing at
    // all; the user is better told here, once.
    if (std::filesystem::is_regular_file(page, error)) {
      const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
      // The opener may find only later that nothing opens the page.
      QPointer<QWidget> box(owner);
      // A null box alone could mean no owner was given or that it has since been destroyed. Only
      // the second drops the late message. The dialogs pointer has no such guard and must stay
      // valid as long as the callback can run.
      const bool hadOwner = owner != nullptr;
      shown = desktop->OpenUrl(url.toString(QUrl::FullyEncoded).toStdString(), [box, hadOwner, dialogs] {
        if (dialogs == nullptr || (hadOwner && box.isNull())) return;
        dialogs->MessageBox(box.data(), kHelpFailedText, kHelpFailedCaption, MB_OK | MB_ICONERROR);
      });
    }
  }
  if (!shown && dialogs != nullptr)
    dialogs->MessageBox(owner, kHelpFailedText, kHelpFailedCaption, MB_OK | MB_ICONERROR);
  return shown;
}
