// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What screen readers are told about the program's own controls, through Qt's
// accessibility interfaces: a level (a custom control that reads as a value
// between 0 and its maximum) and a status line (a label whose text is the
// window's status, announced when it changes). User-interface thread only.

#include <QLabel>
#include <QString>

class QWidget;

// Makes the widget read as a level (a progress bar to screen readers) named
// name, from 0 to maximum.
void SetAccessibleLevel(QWidget* widget, const QString& name, int maximum);
// Its value now. A change is told to assistive technology only while one listens.
void SetAccessibleLevelValue(QWidget* widget, int value);

// Puts a status line in the label's place: the same look, text, place and
// dialog id, read as a status bar named by its text, each new text told as a
// change of the status. The label is deleted; returns the status line.
QLabel* ReplaceWithStatusLine(QLabel* label);

// The status line: a label of its own class, so that its accessible face is
// the program's and not Qt's plain text.
class CStatusLine : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
};
