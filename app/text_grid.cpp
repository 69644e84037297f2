/*
 * Builds a table that has an item in each cell from the start and moves text in and out by
 * (column, row), while Qt itself takes (row, column). SetCell stores a fixed cell's given text
 * beside its translation, Cell prefers that stored text, and Texts gathers the grid through Cell.
 */
#include "app/text_grid.h"

#include <QHeaderView>

#include "app/model_texts.h"

namespace {
constexpr int kRowHeight = 16;
constexpr int kGivenText = Qt::UserRole; // a fixed cell's text as given, before its translation
} // namespace

TTextGrid::TTextGrid(int columns, int rows, int fixed_column_count, int fixed_row_count, int column_width,
                     QWidget* parent)
    : QTableWidget(rows, columns, parent), fixed_columns(fixed_column_count), fixed_rows(fixed_row_count) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // A header's own minimum depends on style and font and may exceed 16 pixels; it is lowered so
    // that rows can be this low.
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setDefaultSectionSize(column_width);
    setShowGrid(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    for (int row = 0; row < rows; ++row) {
        setRowHeight(row, kRowHeight);
        for (int column = 0; column < columns; ++column) {
            auto* item = new QTableWidgetItem;
            if (IsFixed(column, row)) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            }
            setItem(row, column, item);
        }
    }
}

QString TTextGrid::Cell(int column, int row) const {
    const QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        return {};
    }
    // Valid only for a fixed cell that SetCell has written; the others give their visible text,
    // edits included.
    const QVariant given = cell->data(kGivenText);
    return given.isValid() ? given.toString() : cell->text();
}

void TTextGrid::SetCell(int column, int row, const QString& text) {
    // Column and row must lie inside the grid, where the constructor has put an item.
    QTableWidgetItem* cell = item(row, column);
    if (IsFixed(column, row)) {
        cell->setData(kGivenText, text);
        cell->setText(ModelText(text.toStdString()));
    } else {
        cell->setText(text);
    }
}

TGridTexts TTextGrid::Texts() const {
    TGridTexts texts(columnCount(), std::vector<std::string>(rowCount()));
    for (int column = 0; column < columnCount(); ++column) {
        for (int row = 0; row < rowCount(); ++row) {
            texts[column][row] = Cell(column, row).toStdString();
        }
    }
    return texts;
}

bool TTextGrid::IsFixed(int column, int row) const {
    // Either is enough: with one fixed column and one fixed row, (0, 5) and (5, 0) are fixed, (1,
    // 1) is not.
    return column < fixed_columns || row < fixed_rows;
}
