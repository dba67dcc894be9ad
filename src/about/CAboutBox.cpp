// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/CAboutBox.h"

#include "platform/ui/DesktopServices.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UserDialogs.h"
#include "res/AboutDialog.h"
#include "res/Resource.h"
#include "res/SiteAddress.h"

#include <QIcon>
#include <QLabel>

namespace {

// Links the two button numbers to their handlers. A number must stand both here and in the
// constructor's SendCommandsOnClick list, or its click does not reach a handler.
const MessageMapEntry<CAboutBox> kMessageMap[] = {
    OnCommand(static_cast<std::uint32_t>(IDC_VISIT_WEB_SITE), &CAboutBox::OnVisitWebSite),
    OnCommand(static_cast<std::uint32_t>(IDOK), &CAboutBox::OnOK),
};

}  // namespace

CAboutBox::CAboutBox(IDesktopServices* desktop, QWidget* owner) : QDialog(owner), m_pDesktop(desktop) {
  // The callback returns its label even when no icon loads, so the place stays empty but the box
  // still opens.
  CreateDialogControls(this, kAboutDialog, [](const DlgItem& item, QWidget* parent) -> QWidget* {
    auto* icon = new QLabel(parent);
    if (HICON program = LoadIcon(IDR_MAINFRAME)) {
      // Dialog units grow with the font, so the item's rectangle is converted with the parent's
      // font before the picture is drawn at that size.
      const QRect box = DialogUnitsToPixels(QFontMetrics(parent->font()), QRect(item.x, item.y, item.cx, item.cy));
      icon->setPixmap(program->pixmap(box.size()));
    }
    return icon;
  });
  SendCommandsOnClick(this, {IDC_VISIT_WEB_SITE, IDOK});
  // A modal frame with a caption and a close box; no minimize or maximize.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  if (QWidget* visit = GetDlgItemById(this, IDC_VISIT_WEB_SITE)) visit->setFocus();
}

bool CAboutBox::event(QEvent* e) {
  // Events the map does not take go on to QDialog, which needs them for its own work.
  if (DispatchMessageEvent(this, kMessageMap, e)) return true;
  return QDialog::event(e);
}

int CAboutBox::DoModal() { return RunWindowModal(*this); }

LRESULT CAboutBox::OnVisitWebSite(WPARAM, LPARAM) {
  // Whether a browser came up is not reported; the box stays open either way.
  if (m_pDesktop != nullptr) m_pDesktop->OpenUrl(kMakerSiteAddress);
  return 0;
}

LRESULT CAboutBox::OnOK(WPARAM, LPARAM) {
  // Ends the modal run; the 0 returned below answers the command and is not the box's result.
  accept();
  return 0;
}
