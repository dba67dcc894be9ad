// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/ModalRun.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <algorithm>
#include <utility>

namespace {

// The dialogs whose loops run, outermost first. User-interface thread only.
std::vector<QPointer<QDialog>>& RunningDialogs() {
  static std::vector<QPointer<QDialog>> running;
  return running;
}

}  // namespace

int RunWindowModal(QDialog& dialog) {
  dialog.setWindowModality(dialog.parentWidget() != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  QPointer<QDialog> alive(&dialog);
  RunningDialogs().emplace_back(&dialog);
  struct Leave {
    ~Leave() { RunningDialogs().pop_back(); }
  } leave;
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  // A dialog that ends while it is being shown (its first event ends it) has
  // already sent its signal.
  bool ended = false;
  QObject::connect(&dialog, &QDialog::finished, &loop, [&ended] { ended = true; });
  dialog.show();
  if (!ended && alive && alive->isVisible()) loop.exec(QEventLoop::DialogExec);
  return alive ? alive->result() : QDialog::Rejected;
}

bool ModalWindowsShowing() {
  for (const QPointer<QDialog>& d : RunningDialogs())
    if (d) return true;
  return QApplication::activePopupWidget() != nullptr;
}

void CloseModalWindows() {
  // A popup menu's loop runs above the dialog it was opened from.
  for (int i = 0; i < 16; ++i) {  // bounded: a popup that refuses to close is left
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr || !popup->close()) break;
  }
  const std::vector<QPointer<QDialog>> running = RunningDialogs();
  for (auto it = running.rbegin(); it != running.rend(); ++it)
    if (*it) (*it)->reject();
}

namespace {

// How many windows lie between the window and the owner; -1 when the owner does not own it.
int OwnedDepth(const QWidget* owner, const QWidget* w) {
  int depth = 0;
  for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (p->isWindow()) ++depth;
    if (p == owner) return depth;
  }
  return -1;
}

}  // namespace

std::vector<QPointer<QWidget>> HideOwnedWindows(const QWidget* owner) {
  std::vector<std::pair<int, QWidget*>> owned;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == owner || !w->isVisible() || w->windowType() != Qt::Dialog) continue;
    const int depth = OwnedDepth(owner, w);
    if (depth > 0) owned.emplace_back(depth, w);
  }
  std::stable_sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QPointer<QWidget>> hidden;
  for (const auto& entry : owned) {
    hidden.emplace_back(entry.second);
    entry.second->hide();
  }
  return hidden;
}

void ShowOwnedWindows(const std::vector<QPointer<QWidget>>& windows) {
  QWidget* last = nullptr;
  for (const QPointer<QWidget>& w : windows) {
    if (w.isNull()) continue;
    w->showNormal();
    w->raise();
    last = w.data();
  }
  if (last != nullptr) last->activateWindow();
}
