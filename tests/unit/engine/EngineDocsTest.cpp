// SPDX-License-Identifier: GPL-3.0-or-later
// docs/ARCHITECTURE.md shows the engine's state tables: every row of the code
// is there, in the table under its heading, and no row the code does not have.

#include "engine/EngineStates.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// The rows "| from | event | to |" of the docs' table that follows the line
// beginning with `intro`.
std::set<std::string> DocRows(const QString& text, const QString& intro) {
  std::set<std::string> rows;
  const qsizetype at = text.indexOf(QLatin1Char('\n') + intro);
  if (at < 0) return rows;
  bool inTable = false;
  for (const QString& line : text.mid(at + 1).split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1Char('|'))) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    const QStringList cells = line.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (cells.size() != 3 || cells[0].trimmed() == QLatin1String("from") || cells[0].trimmed().startsWith('-'))
      continue;
    rows.insert((cells[0].trimmed() + " " + cells[1].trimmed() + " " + cells[2].trimmed()).toStdString());
  }
  return rows;
}

template <class Row, std::size_t N>
std::set<std::string> CodeRows(const Row (&table)[N]) {
  std::set<std::string> rows;
  for (const Row& row : table)
    rows.insert(std::string(engine::Name(row.from)) + " " + engine::Name(row.event) + " " + engine::Name(row.to));
  return rows;
}

TEST(EngineDocs, TheArchitecturePageShowsEveryStateTableAsTheCodeHasIt) {
  QFile page(QStringLiteral(TOLLISK_SOURCE_DIR "/docs/ARCHITECTURE.md"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(page.readAll());
  EXPECT_EQ(DocRows(text, QStringLiteral("The take (")), CodeRows(engine::kTakeTable));
  EXPECT_EQ(DocRows(text, QStringLiteral("Capture:")), CodeRows(engine::kCaptureTable));
  EXPECT_EQ(DocRows(text, QStringLiteral("The saves of the past (")), CodeRows(engine::kPastTable));
  EXPECT_EQ(DocRows(text, QStringLiteral("An action behind capture")), CodeRows(engine::kBehindTable));
  EXPECT_EQ(DocRows(text, QStringLiteral("The window's life")), CodeRows(engine::kLifeTable));
  EXPECT_EQ(DocRows(text, QStringLiteral("A split of the take's file")), CodeRows(engine::kSplitTable));
}

}  // namespace
