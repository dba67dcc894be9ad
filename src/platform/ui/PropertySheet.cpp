// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/PropertySheet.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/UserDialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

// ---- CPropertyPage ----

CPropertyPage::CPropertyPage(const DlgTemplate& tmpl, IUserDialogs* dialogs) : m_pDialogs(dialogs), m_template(tmpl) {
  // The size comes from the layout table and is known before any control exists; Create compares
  // these sizes to find the largest page.
  setFixedSize(DialogTemplateSize(this, tmpl));
}

QWidget* CPropertyPage::GetDlgItem(int id) const { return GetDlgItemById(this, id); }

// With true the controls are read into the fields, with false the fields fill the controls. Which
// values take part is up to the page's DoDataExchange.
int CPropertyPage::UpdateData(bool saveAndValidate) {
  CDataExchange dx(this, saveAndValidate, m_pDialogs);
  DoDataExchange(&dx);
  return dx.Failed() ? 0 : 1;
}

void CPropertyPage::MakeControls() {
  if (m_bControls) return;
  // Set before the controls are made, so a call from within CreateCustomControl cannot start a
  // second set.
  m_bControls = true;
  CreateDialogControls(this, m_template,
                       [this](const DlgItem& item, QWidget* owner) { return CreateCustomControl(item, owner); });
}

void CPropertyPage::Activate() {
  MakeControls();
  if (m_bCreated) {
    OnSetActive();
    return;
  }
  // Kept apart from m_bControls: Create makes the controls of all pages, but only a page that was
  // shown counts as created, and PressOK goes by that. It is set first, so IsCreated is already
  // true inside OnInitDialog.
  m_bCreated = true;
  OnInitDialog();
}

int CPropertyPage::OnKillActive() { return UpdateData(true); }

int CPropertyPage::OnInitDialog() { return UpdateData(false); }

int CPropertyPage::OnSetActive() { return UpdateData(false); }

// ---- CPropertySheet ----

CPropertySheet::CPropertySheet(const char* caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_nStartPage(selectPage) {
  setWindowTitle(QCoreApplication::translate("Dialog", caption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
}

// Pages have to be added before Create, which builds the tabs and the stack from this list once.
void CPropertySheet::AddPage(CPropertyPage* page) { m_pages.push_back(page); }

CPropertyPage* CPropertySheet::GetPage(int index) const {
  // m_nActive is -1 until Create has chosen a page, so GetActivePage gives null before that.
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::Create() {
  if (m_bBuilt) return 1;
  // Checked before m_bBuilt is set, so a sheet without pages can be created later, once it has
  // some.
  if (m_pages.empty()) return 0;
  m_bBuilt = true;

  m_pTabs = new QTabBar(this);
  m_pTabs->setDrawBase(false);
  m_pTabs->setExpanding(false);
  m_pStack = new QStackedWidget(this);
  m_pStack->setFrameShape(QFrame::StyledPanel);
  // Every page is laid out now, so the sheet holds the largest of them
  // from the start and keeps its size from tab to tab.
  QSize pageSize;
  for (CPropertyPage* page : m_pages) {
    page->MakeControls();
    // Takes the larger width and the larger height separately: pages of 300x200 and 250x260 give
    // 300x260.
    pageSize = pageSize.expandedTo(page->size());
  }
  for (CPropertyPage* page : m_pages) {
    page->setFixedSize(pageSize);
    m_pTabs->addTab(QCoreApplication::translate("Dialog", page->Template().caption));
    // Tabs, stack and m_pages are filled in the same order, so one index serves all three.
    m_pStack->addWidget(page);
  }
  // The frame takes its width on both sides: 300x260 with a frame of 1 needs 302x262.
  m_pStack->setFixedSize(pageSize + QSize(2 * m_pStack->frameWidth(), 2 * m_pStack->frameWidth()));

  m_pOK = new QPushButton(QCoreApplication::translate("Sheet", "OK"), this);
  m_pCancel = new QPushButton(QCoreApplication::translate("Sheet", "Cancel"), this);
  m_pApply = new QPushButton(QCoreApplication::translate("Sheet", "&Apply"), this);
  m_pHelp = new QPushButton(QCoreApplication::translate("Sheet", "Help"), this);
  m_pOK->setDefault(true);
  m_pOK->setProperty("dlgId", IDOK);
  m_pCancel->setProperty("dlgId", IDCANCEL);
  m_pApply->setProperty("dlgId", ID_APPLY_NOW);
  m_pHelp->setProperty("dlgId", ID_HELP);
  // A button with auto-default would become the default when it gets the focus; without it Enter
  // stays with OK.
  for (QPushButton* b : {m_pCancel, m_pApply, m_pHelp}) b->setAutoDefault(false);
  connect(m_pOK, &QPushButton::clicked, this, &CPropertySheet::PressOK);
  connect(m_pCancel, &QPushButton::clicked, this, &CPropertySheet::PressCancel);
  connect(m_pHelp, &QPushButton::clicked, this, [this] { OnHelp(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {m_pOK, m_pCancel, m_pApply, m_pHelp}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->addWidget(m_pTabs);
  layout->addWidget(m_pStack);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // Ties the sheet to its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // F1 anywhere in the sheet; Ctrl+Tab and its companions go through the
  // same leave check as a click on a tab.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [this] { OnHelpInfo(); });
  const auto step = [this](int delta) {
    const int n = GetPageCount();
    // Adding n keeps the sum from going negative: with 3 pages, a step of -1 from page 0 gives 2,
    // and +1 from page 2 gives 0. n is not 0, since Create stops on an empty sheet.
    SetActivePage((m_nActive + delta + n) % n);
  };
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, [step] { step(1); });
  // Qt usually reports Shift+Tab as Backtab, so both forms are bound.
  for (const QKeySequence& key :
       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
        QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, [step] { step(-1); });

  m_pTabs->installEventFilter(this);
  // Connected after the tabs are in place, because adding the first tab makes it current and would
  // already signal a change.
  connect(m_pTabs, &QTabBar::currentChanged, this, &CPropertySheet::OnTabChanged);

  const int first = m_nStartPage >= 0 && m_nStartPage < GetPageCount() ? m_nStartPage : 0;
  // While this is set, OnTabChanged ignores the tab bar's signal; otherwise moving the tab from
  // code would start another page switch.
  m_bSwitching = true;
  m_pTabs->setCurrentIndex(first);
  m_bSwitching = false;
  m_nActive = first;
  m_pStack->setCurrentIndex(first);
  m_pages[static_cast<std::size_t>(first)]->Activate();

  // Changes take effect only through OK.
  m_pApply->setEnabled(false);
  m_pApply->hide();
  return OnInitDialog();
}

// Switches pages in a fixed order: the shown page agrees, the tab moves, the new page is filled,
// and then the stack shows it.
int CPropertySheet::SetActivePage(int index) {
  if (!m_bBuilt || index < 0 || index >= GetPageCount()) return 0;
  if (index == m_nActive) return 1;
  CPropertyPage* leaving = GetActivePage();
  if (leaving != nullptr && !leaving->OnKillActive()) {
    m_bSwitching = true;
    // When the switch began with the tab bar's own signal, the bar already stands on the new tab
    // and has to be put back.
    m_pTabs->setCurrentIndex(m_nActive);
    m_bSwitching = false;
    return 0;
  }
  m_nActive = index;
  m_bSwitching = true;
  m_pTabs->setCurrentIndex(index);
  m_bSwitching = false;
  // Controls made while their page is hidden appear with it; made later, they would stay hidden.
  m_pages[static_cast<std::size_t>(index)]->Activate();
  m_pStack->setCurrentIndex(index);
  return 1;
}

void CPropertySheet::OnTabChanged(int index) {
  // Every way to a tab that the filter below does not catch ends here.
  if (!m_bSwitching) SetActivePage(index);
}

bool CPropertySheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_pTabs) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    // Caught at the press, before the tab bar acts on it, so a page that refuses to be left keeps
    // its tab without a visible jump. Other buttons and a press on the current tab go on to the
    // bar.
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const int index = m_pTabs->tabAt(mouse->position().toPoint());
      if (mouse->button() == Qt::LeftButton && index >= 0 && index != m_nActive) {
        SetActivePage(index);
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // The arrows stop at the first and last tab, unlike Ctrl+Tab, which goes round. The key is
      // swallowed there too, so the tab bar does not act on it.
      if (key == Qt::Key_Left || key == Qt::Key_Up) {
        if (m_nActive > 0) SetActivePage(m_nActive - 1);
        return true;
      }
      if (key == Qt::Key_Right || key == Qt::Key_Down) {
        if (m_nActive + 1 < GetPageCount()) SetActivePage(m_nActive + 1);
        return true;
      }
      break;
    }
    // Swallowed, so turning the wheel over the tabs does not switch pages.
    case QEvent::Wheel: return true;
    default: break;
  }
  return QDialog::eventFilter(watched, event);
}

int CPropertySheet::DoModal() {
  // Does nothing more when the caller has already created the sheet. A sheet without pages, or
  // whose OnInitDialog returned 0 here, is not shown and counts as cancelled.
  if (!Create()) return IDCANCEL;
  return RunWindowModal(*this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CPropertySheet::PressOK() {
  CPropertyPage* active = GetActivePage();
  // Asking the shown page is enough: the others passed this check when they were left. A refusal
  // keeps the sheet open before any page has had OnOK.
  if (active != nullptr && !active->OnKillActive()) return;
  for (CPropertyPage* page : m_pages)
    if (page->IsCreated()) page->OnOK();
  accept();
}

void CPropertySheet::PressCancel() { reject(); }

// Gives null for an unknown id, and for the known ones until Create has made the buttons.
QPushButton* CPropertySheet::Button(int id) const {
  switch (id) {
    case IDOK: return m_pOK;
    case IDCANCEL: return m_pCancel;
    case ID_APPLY_NOW: return m_pApply;
    case ID_HELP: return m_pHelp;
    default: return nullptr;
  }
}
