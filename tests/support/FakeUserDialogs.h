// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scripted user dialogs: each call is recorded, and answered from a queue
// (message boxes: the next answer, or IDOK; Save As: the next chosen path, or
// cancel when the queue is empty).

#include "platform/ui/UserDialogs.h"

#include <deque>
#include <string>
#include <vector>

class CFakeUserDialogs : public IUserDialogs {
 public:
  struct Box {
    std::string text;
    std::string caption;  // as passed (empty means the application name)
    unsigned type;
  };
  struct SaveCall {
    std::string filter;  // the list with its zeros shown as '|'
    std::string initialDirectory;
    std::string defaultExtension;
    unsigned flags;
    std::string lastName;  // the name the dialog showed on entry
  };

  int MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned type) override {
    boxes.push_back({text, caption, type});
    if (boxAnswers.empty()) return IDOK;
    int a = boxAnswers.front();
    boxAnswers.pop_front();
    return a;
  }
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override {
    SaveCall call{{}, request.initialDirectory, request.defaultExtension, request.flags, *fileName};
    for (const char* p = request.filter; p != nullptr && *p != 0; p += std::char_traits<char>::length(p) + 1) {
      call.filter += p;
      call.filter += '|';
    }
    saves.push_back(call);
    if (saveAnswers.empty()) return 0;
    std::string a = saveAnswers.front();
    saveAnswers.pop_front();
    if (a.empty()) return 0;
    *fileName = a;
    return 1;
  }
  int BrowseForFolder(QWidget*, const std::string& title, std::string* folder) override {
    browses.push_back(title);
    if (folderAnswers.empty()) return 0;
    *folder = folderAnswers.front();
    folderAnswers.pop_front();
    return folder->empty() ? 0 : 1;
  }
  void BeginWaitCursor() override { ++waitDepth, ++waitCount; }
  void EndWaitCursor() override { --waitDepth; }

  std::deque<int> boxAnswers;
  std::deque<std::string> saveAnswers;  // an empty entry cancels
  std::deque<std::string> folderAnswers;
  std::vector<Box> boxes;
  std::vector<SaveCall> saves;
  std::vector<std::string> browses;
  int waitDepth = 0;
  int waitCount = 0;
};
