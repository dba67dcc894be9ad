// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/ApplicationName.h"
#include "platform/ui/ScriptedUserDialogs.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// Answers come from the type flags alone, with no user and a null owner; the printed text is
// checked separately on a second stream.
TEST(ScriptedDialogsTest, EveryBoxTakesItsDefaultButtonAndIsPrinted) {
  // MB_DEFBUTTON2 moves the answer to the second button: MB_YESNO gives IDYES with the warning
  // icon, but IDNO with this flag.
  const struct {
    unsigned type;
    int answer;
  } cases[] = {{MB_OK, IDOK},
               {MB_OK | MB_ICONERROR, IDOK},
               {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
               {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
               {MB_YESNO | MB_ICONWARNING, IDYES},
               {MB_YESNO | MB_DEFBUTTON2, IDNO}};
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  CScriptedUserDialogs dialogs(out);
  for (const auto& c : cases) EXPECT_EQ(dialogs.MessageBox(nullptr, "text", "", c.type), c.answer) << c.type;

  std::fclose(out);
  // Set before the first box below, whose empty caption is printed as this name in brackets.
  SetApplicationName("tollisk");
  out = std::tmpfile();
  CScriptedUserDialogs printing(out);
  printing.MessageBox(nullptr, "Usage:  tollisk [/a MINS]", "", MB_OK | MB_ICONWARNING);
  printing.MessageBox(nullptr, "Disk full", "Recording Error", MB_OK);
  // A non-empty start value shows that cancelling leaves the caller's string untouched rather than
  // clearing it.
  std::string name = "before";
  SaveFileRequest request;
  request.initialDirectory = "/music";
  EXPECT_EQ(printing.GetSaveFileName(request, &name), 0) << "Save As is cancelled";
  EXPECT_EQ(name, "before");
  std::string folder;
  EXPECT_EQ(printing.BrowseForFolder(nullptr, "Recording directory", &folder), 0);
  // The stream was just written, so it must be repositioned before it can be read.
  std::rewind(out);
  char buffer[512] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, n),
            "[tollisk] Usage:  tollisk [/a MINS]\n"
            "[Recording Error] Disk full\n"
            "[Save As] /music\n"
            "[Browse for Folder] Recording directory\n");
}

}  // namespace
