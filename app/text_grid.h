#pragma once

#include <QTableWidget>

#include "model/method_result.h"

// A grid of text cells addressed as Cells(column, row), with fixed (label) rows and columns that are
// drawn like buttons and can't be edited; the other cells are edited in place. A fixed cell shows its text in the
// window's language but keeps the text it was given: Cell and Texts hand that on, whatever the language.
class TTextGrid : public QTableWidget {
    Q_OBJECT
public:
    TTextGrid(int columns, int rows, int fixed_column_count, int fixed_row_count, int column_width, QWidget* parent);

    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString& text);
    // All cell texts as the computation methods take them: [column][row].
    TGridTexts Texts() const;

private:
    bool IsFixed(int column, int row) const;

    int fixed_columns;
    int fixed_rows;
};
