// SPDX-License-Identifier: GPL-3.0-or-later
// The translation follows the system locale: CTest runs this program with
// LANG, LC_MESSAGES or LANGUAGE set and tells it in TOLLISK_TEST_LANGUAGE
// which language the program must then speak ("en" where none ships), Qt's
// own buttons included (Qt's translations are installed, French too). The
// automatic file names stay English whatever the language.

#include "platform/system/RecorderFiles.h"
#include "platform/ui/Translation.h"
#include "saving/SaveNames.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(Translation, TheSystemLocaleChoosesTheLanguageWithEnglishAsTheFallback) {
  const QString want = qEnvironmentVariable("TOLLISK_TEST_LANGUAGE");
  ASSERT_FALSE(want.isEmpty()) << "run by CTest, which sets the locale";
  const int loaded = InstallTranslations(TOLLISK_TRANSLATIONS_DIR);
  const struct {
    const char* context;
    const char* text;
    const char* german;
  } cases[] = {
      {"Sheet", "Cancel", "Abbrechen"},
      {"Dialog", "&Record", "&Aufnehmen"},
      {"Menu", "&Close", "&Schlie\u00dfen"},
      {"Main", "%1 of sound recorded...", "%1 Ton aufgenommen..."},
      // Qt's own buttons speak the program's language, English where it has no translation.
      {"QPlatformTheme", "Cancel", "Abbrechen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tr(c.context, c.text), want == QLatin1String("de") ? c.german : c.text) << c.text;
  }
  EXPECT_EQ(loaded, want == QLatin1String("de") ? 1 : 0);
  // Numbers and names go where the translation puts them.
  EXPECT_EQ(FillArgs("%2 vor %1, 100%", {"a", "b"}), "b vor a, 100%");
  EXPECT_EQ(FillArgs("%3 bleibt", {"a"}), "%3 bleibt");

  // Monday, 5 January 2015, 14:30 UTC: the English names, in any language.
  setenv("TZ", "UTC", 1);
  std::string time;
  ASSERT_TRUE(FormatLocalTime(1420468220, kAutoSaveTimeFormat, &time));
  EXPECT_EQ(time, "Monday January 05 14_30");
}

}  // namespace
