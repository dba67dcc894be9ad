// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog data exchange: moving a page's fields into its controls and back,
// with the checks that refuse a bad value. One CDataExchange runs one pass in
// one direction. Reading from the controls stops at the first bad value: its
// message box is shown (warning icon, the application name as caption), the
// focus goes to the edit it came from with its whole text selected, and the
// pass reports failure; every exchange after that does nothing.
//
// The controls are found by their ids (GetDlgItemById) among the dialog's
// direct children, as the dialog template creates them. User-interface thread only.

#include <cstdint>
#include <string>

class IUserDialogs;
class QLineEdit;
class QWidget;

class CDataExchange {
 public:
  // saveAndValidate true reads the controls into the fields and checks them;
  // false fills the controls from the fields.
  CDataExchange(QWidget* dialog, bool saveAndValidate, IUserDialogs* dialogs);

  QWidget* Dialog() const { return m_pDialog; }
  bool SaveAndValidate() const { return m_bSaveAndValidate; }
  bool Failed() const { return m_bFailed; }

  // The control of that id, remembered as the one a check that follows
  // refers to; null when the dialog has none.
  QWidget* PrepareCtrl(int id);
  // As PrepareCtrl, for an edit.
  QLineEdit* PrepareEditCtrl(int id);
  QLineEdit* LastEdit() const { return m_pLastEdit; }
  // Shows the message, then focuses the last prepared edit with all its text
  // selected, and marks the pass as failed.
  void Fail(const std::string& message);

 private:
  QWidget* m_pDialog;
  bool m_bSaveAndValidate;
  IUserDialogs* m_pDialogs;
  QLineEdit* m_pLastEdit = nullptr;
  bool m_bFailed = false;
};

// The messages of the checks; %1 and %2 stand for the limits.
extern const char* const kDdxPositiveIntegerText;  // "Please enter a positive integer."
extern const char* const kDdxMaxCharsText;         // "Please enter no more than %1 characters."
extern const char* const kDdxMinMaxText;           // "Please enter an integer between %1 and %2."

// An edit's text as it is.
void DDX_Text(CDataExchange* dx, int id, std::string& value);
// An edit's text as an unsigned decimal integer: blanks around the digits are
// allowed, a sign is not; a number beyond 32 bits reads as the largest one,
// so the range check that follows refuses it. Written as "%u".
void DDX_Text(CDataExchange* dx, int id, std::uint32_t& value);
// Reading: at most `count` characters. Filling: the edit takes no more than
// `count` characters of typing (a longer text already there stays, so the
// check can refuse it).
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count);
// Reading: min <= value <= max.
void DDV_MinMaxUInt(CDataExchange* dx, std::uint32_t value, std::uint32_t min, std::uint32_t max);

// A radio group that starts at firstId: value is the position of the checked
// button in the group. A value outside the group checks none; reading with
// none checked gives -1.
void DDX_Radio(CDataExchange* dx, int firstId, int& value);
// A drop-down list: value is the selected item's index. An index outside the
// list selects nothing; reading with nothing selected gives -1.
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
// A check box: 0 clear, 1 checked, 2 undetermined; any other value is taken as
// 0. Reading gives 0 for a clear box and 1 otherwise.
void DDX_Check(CDataExchange* dx, int id, int& value);

// The typing limit of an edit that DDV_MaxChars set, or -1 when none was set.
int EditTypingLimit(const QLineEdit* edit);
