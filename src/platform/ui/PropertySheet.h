// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A property sheet: a modal dialog with one tab per page and the buttons OK,
// Cancel, Apply and Help below them. The sheet's rules:
// - Every page's controls are made from its layout table when the sheet is
//   laid out, so the sheet is as large as its largest page; a page fills them
//   from its fields when it is first shown (OnInitDialog). A page shown again
//   refills its controls from its fields (OnSetActive).
// - A page is left only when its OnKillActive returns nonzero (the default
//   reads its controls into its fields, with the checks); otherwise its tab
//   stays. That holds for a tab switch and for OK.
// - OK: the shown page must agree to be left; then every page that was ever
//   shown gets OnOK, and the sheet ends with IDOK. Cancel, Esc and the close
//   box end it with IDCANCEL and touch no field.
// - F1 anywhere in the sheet and the Help button run OnHelp.
// User-interface thread only.

#include "platform/ui/DialogTemplate.h"

#include <QDialog>
#include <QWidget>
#include <vector>

class CDataExchange;
class IUserDialogs;
class QPushButton;
class QStackedWidget;
class QTabBar;

// The Apply button's id.
constexpr int ID_APPLY_NOW = 12321;
// The Help button's id.
constexpr int ID_HELP = 9;

class CPropertyPage : public QWidget {
  Q_OBJECT
 public:
  // The template's caption is the tab's title; it must outlive the page.
  CPropertyPage(const DlgTemplate& tmpl, IUserDialogs* dialogs);

  const DlgTemplate& Template() const { return m_template; }
  bool IsCreated() const { return m_bCreated; }
  QWidget* GetDlgItem(int id) const;

  // Runs the exchange in one direction: 1, or 0 when a value was refused.
  int UpdateData(bool saveAndValidate = true);

  // Called by the sheet.
  void MakeControls();         // from the layout table, once
  void Activate();             // OnInitDialog on first use (making the controls if need be), else OnSetActive
  virtual int OnKillActive();  // default: UpdateData(true)
  virtual void OnOK() {}

 protected:
  virtual void DoDataExchange(CDataExchange*) {}
  // The first showing, after the controls were made: default UpdateData(false).
  virtual int OnInitDialog();
  // Every later showing: default UpdateData(false).
  virtual int OnSetActive();
  // Makes a Custom or Bitmap control of the table; null skips it.
  virtual QWidget* CreateCustomControl(const DlgItem&, QWidget*) { return nullptr; }

  IUserDialogs* m_pDialogs;

 private:
  const DlgTemplate& m_template;
  bool m_bControls = false;
  bool m_bCreated = false;
};

class CPropertySheet : public QDialog {
  Q_OBJECT
 public:
  // The caption is looked up in the user's language in the context "Dialog", as the tables' texts are.
  CPropertySheet(const char* caption, QWidget* parent, int selectPage);

  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetActiveIndex() const { return m_nActive; }
  CPropertyPage* GetActivePage() const { return GetPage(m_nActive); }
  // Leaves the shown page (which may refuse) and shows the page at index.
  // Returns 1 when that page is shown afterwards.
  int SetActivePage(int index);

  // Lays the sheet out, shows the first page and runs OnInitDialog; DoModal
  // does it when it has not been done. 1 on success.
  int Create();
  // Shows the sheet modally: IDOK or IDCANCEL.
  int DoModal();
  // The buttons' work, as pressing them does it.
  void PressOK();
  void PressCancel();

  QPushButton* Button(int id) const;

 protected:
  // After the sheet is laid out and its first page shown.
  virtual int OnInitDialog() { return 1; }
  virtual void OnHelp() {}
  // F1 anywhere in the sheet: OnHelp; returns 1.
  virtual int OnHelpInfo() {
    OnHelp();
    return 1;
  }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnTabChanged(int index);

  std::vector<CPropertyPage*> m_pages;
  QTabBar* m_pTabs = nullptr;
  QStackedWidget* m_pStack = nullptr;
  QPushButton* m_pOK = nullptr;
  QPushButton* m_pCancel = nullptr;
  QPushButton* m_pApply = nullptr;
  QPushButton* m_pHelp = nullptr;
  int m_nActive = -1;
  int m_nStartPage;
  bool m_bBuilt = false;
  bool m_bSwitching = false;
};
