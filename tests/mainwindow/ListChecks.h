// What the report-style lists (the main lists and the chooser's) show beyond
// their rows: grid lines and row hints.
#pragma once

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTreeView>

#include <string>

// A hint as the user reads it: markup (which a hint that looks like it is
// given as) shown as its text.
inline std::string ShownToolTip(const QVariant& hint) {
  const QString text = hint.toString();
  if (!Qt::mightBeRichText(text)) return text.toStdString();
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText().toStdString();
}

// The view, shown with its first row and column in sight, draws a grid line
// under that row and at the right edge of that column.
inline void ExpectGridLines(QTreeView& view) {
  ASSERT_GT(view.model()->rowCount(), 0);
  view.clearSelection();
  const QImage image = view.viewport()->grab().toImage();
  const QRect row = view.visualRect(view.model()->index(0, 0));
  QStyleOptionViewItem option;
  option.initFrom(&view);
  const QRgb grid = QRgb(view.style()->styleHint(QStyle::SH_Table_GridLineColor, &option, &view));
  const int columnEdge = view.columnViewportPosition(0) + view.columnWidth(0) - 1;
  const int ratio = int(image.devicePixelRatio());
  EXPECT_EQ(image.pixel(columnEdge * ratio, row.center().y() * ratio), grid) << "between the columns";
  EXPECT_EQ(image.pixel((columnEdge / 2) * ratio, row.bottom() * ratio), grid) << "under the row";
}
