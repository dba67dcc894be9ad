// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logo of the main window (control 1014) as a link: the help cursor over
// it, and a click opens the About box. User-interface thread only.

#include <QCursor>
#include <QLabel>

class IDesktopServices;

class CLogoLink : public QLabel {
  Q_OBJECT
 public:
  // The desktop is handed on to the About box it opens.
  explicit CLogoLink(IDesktopServices* desktop, QWidget* parent = nullptr);

  // Runs the About box modally, owned by the logo's window.
  void OnClicked();

  const QCursor& Cursor() const { return m_hCursor; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QCursor m_hCursor;
  IDesktopServices* m_pDesktop;
  bool m_bPressed = false;
};
