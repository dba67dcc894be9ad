// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/CLogoLink.h"

#include "about/CAboutBox.h"

#include <QMouseEvent>

CLogoLink::CLogoLink(IDesktopServices* desktop, QWidget* parent)
    : QLabel(parent), m_hCursor(Qt::WhatsThisCursor), m_pDesktop(desktop) {
  // Qt shows a widget's cursor wherever the pointer is over it, which is the
  // whole of what the client-area test of a cursor handler would decide.
  setCursor(m_hCursor);
}

void CLogoLink::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) m_bPressed = true;
  QLabel::mousePressEvent(e);
}

// A click is a press and a release on the logo, as a static control reports it.
void CLogoLink::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = m_bPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  m_bPressed = false;
  QLabel::mouseReleaseEvent(e);
  if (click) OnClicked();
}

void CLogoLink::OnClicked() {
  CAboutBox box(m_pDesktop, window());
  box.DoModal();
}
