#include "platform/system/SettingsFile.h"

#include <QSettings>
#include <QVariant>

namespace {

// The organisation and product under which the settings are kept. Only this
// one file counts: the organisation-wide and system-wide files QSettings would
// otherwise fall back to are not ours.
class CSettingsAccess {
 public:
  CSettingsAccess()
      : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Corvane"),
                   QStringLiteral("Skyhollow")) {
    m_settings.setFallbacksEnabled(false);
    m_settings.setAtomicSyncRequired(true);
  }
  QSettings& operator*() { return m_settings; }
  QSettings* operator->() { return &m_settings; }

 private:
  QSettings m_settings;
};

}  // namespace

int ReadSettingText(const std::string& name, std::string* text) {
  if (text == nullptr) return 0;
  CSettingsAccess settings;
  // A file with a line QSettings could not parse still yields the values it
  // did parse; a file that cannot be read yields none.
  const QVariant value = settings->value(QString::fromStdString(name));
  // An INI value that is plain text reads as a QString; anything QSettings
  // turned into another type was not written by us and counts as absent.
  if (value.typeId() != QMetaType::QString) return 0;
  *text = value.toString().toStdString();
  return 1;
}

int WriteSettingText(const std::string& name, const std::string& text) {
  CSettingsAccess settings;
  if (settings->status() != QSettings::NoError) return 0;
  settings->setValue(QString::fromStdString(name), QString::fromStdString(text));
  settings->sync();
  return settings->status() == QSettings::NoError ? 1 : 0;
}

std::string SettingsFilePath() {
  CSettingsAccess settings;
  return settings->fileName().toStdString();
}
