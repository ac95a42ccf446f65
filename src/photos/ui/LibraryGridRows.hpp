#pragma once

#include "photos/ui/PhotosItemListModel.hpp"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// A square grid's cells as rows of `columns`, for a ListView that reuses its rows: Qt's GridView
// makes a new cell for every one a scroll brings in, while a ListView with reuseItems keeps a
// handful of rows and hands them other indexes. A row carries nothing but its index: each of its
// cells reads what it shows from the cells model itself (LibraryGridCellState), so a row brought
// in costs no data() call and a change of one cell reaches that cell alone, not its whole row.
// Everything that addresses a cell by its index (the cells model's row) maps it through here: its
// row and column, the cell under a point of the view's content, and the keyboard's moves. The
// last row may be short. Main thread only.
class LibraryGridRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::PhotosItemListModel* cells READ cells WRITE setCells NOTIFY cellsChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // The rows: as many as the cells fill.
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)

public:
    explicit LibraryGridRows(QObject* parent = nullptr);

    PhotosItemListModel* cells() const { return cells_; }
    void setCells(PhotosItemListModel* cells);
    int columns() const { return columns_; }
    // At least 1.
    void setColumns(int columns);

    // The row of the cell at `index`; -1 for an index outside the cells.
    Q_INVOKABLE int rowOfCell(int index) const;
    // The column of the cell at `index`; -1 for an index outside the cells.
    Q_INVOKABLE int columnOfCell(int index) const;
    // The cell under (x, y) of the view's content, whose first row's top-left corner is (0, 0) and
    // whose rows and columns are `pitch` apart (a cell and its gap); -1 where there is none: left
    // or right of the rows, above the first, below the last or past the last cell.
    Q_INVOKABLE int cellAt(double x, double y, double pitch) const;
    // The cell the focus moves to from `index` by `columnsRight` and `rowsDown`: it stays on the
    // items, never on an empty cell or past the ends; a move up from the first row or down from
    // the last stays where it is. From no cell (or one before the items) it lands on the first
    // item, from one past them on the last. -1 when there is no item.
    Q_INVOKABLE int focusMove(int index, int columnsRight, int rowsDown) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // A row carries no data but its index.
    QVariant data(const QModelIndex& index, int role) const override;
    int rowCountValue() const { return rowCount(); }

Q_SIGNALS:
    void cellsChanged();
    void columnsChanged();
    void countChanged();

private:
    int cellCount() const { return cells_ ? cells_->rowCount() : 0; }
    // The cells changed in number or order: the rows are made again.
    void reset();

    QPointer<PhotosItemListModel> cells_;
    int columns_ = 1;
    int rows_ = 0;
    std::vector<QMetaObject::Connection> connections_;
};

// A grid's rows as QML makes them: Qt 6.4's linter resolves no list model made in QML (it knows
// no QAbstractItemModel), so the view declares this and takes `rows` as its model; the mapping
// is the rows' own.
class LibraryGridRowsSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::PhotosItemListModel* cells READ cells WRITE setCells NOTIFY cellsChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The LibraryGridRows, for the view's model.
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    explicit LibraryGridRowsSource(QObject* parent = nullptr);

    PhotosItemListModel* cells() const { return rows_->cells(); }
    void setCells(PhotosItemListModel* cells) { rows_->setCells(cells); }
    int columns() const { return rows_->columns(); }
    void setColumns(int columns) { rows_->setColumns(columns); }
    int count() const { return rows_->rowCount(); }
    QObject* rowsObject() const { return rows_; }

    Q_INVOKABLE int rowOfCell(int index) const { return rows_->rowOfCell(index); }
    Q_INVOKABLE int columnOfCell(int index) const { return rows_->columnOfCell(index); }
    Q_INVOKABLE int cellAt(double x, double y, double pitch) const { return rows_->cellAt(x, y, pitch); }
    Q_INVOKABLE int focusMove(int index, int columnsRight, int rowsDown) const {
        return rows_->focusMove(index, columnsRight, rowsDown);
    }

Q_SIGNALS:
    void cellsChanged();
    void columnsChanged();
    void countChanged();

private:
    LibraryGridRows* rows_;
};

}  // namespace kestrune
