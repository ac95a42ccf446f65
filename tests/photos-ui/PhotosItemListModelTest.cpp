// The grids' cells model as drag-to-select writes into it: one write changes only the items it
// names and reports only their cells, however large the selection.
#include "photos/ui/PhotosItemListModel.hpp"
#include "support/ui/ItemModelChecks.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

std::vector<ZorvaneShareItem> photos(int count) {
    std::vector<ZorvaneShareItem> items;
    for (int i = 0; i < count; ++i) {
        ZorvaneShareItem item;
        item.id = "p" + std::to_string(i);
        item.kind = "file";
        items.push_back(item);
    }
    return items;
}

std::vector<std::pair<int, int>> reportedRows(const QSignalSpy& spy) {
    std::vector<std::pair<int, int>> ranges;
    for (const auto& call : spy) ranges.emplace_back(call.at(0).toModelIndex().row(), call.at(1).toModelIndex().row());
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

QString markOf(const PhotosItemListModel& cells, int row) {
    return cells.data(cells.index(row), PhotosItemListModel::SelectionMarkRole).toString();
}

TEST(PhotosItemListModelTest, ADragsWriteChangesAndReportsOnlyTheItemsItNames) {
    PhotosItemListModel cells;
    ItemModelChecks checks;
    checks.watch({&cells});
    // p0 to p9 after two empty cells: item n is row n + 2.
    cells.setItems(photos(10));
    cells.setLeadingPlaceholders(2, 4);
    cells.setSelection(true, {"p0", "p4"});
    QSignalSpy reports(&cells, &QAbstractItemModel::dataChanged);

    // Out p0, in p5 and p6 (neighbours), p4 again (no change) and an id the grid does not list.
    cells.applySelectionChange({.toSelect = {"p4", "p5", "p6", "gone"}, .toDeselect = {"p0"}});
    EXPECT_EQ(reportedRows(reports), (std::vector<std::pair<int, int>>{{2, 2}, {7, 8}}));
    for (const auto& call : reports) {
        EXPECT_EQ(call.at(2).value<QList<int>>(), QList<int>{PhotosItemListModel::SelectionMarkRole});
    }
    const std::vector<QString> marks = {"circle", "circle", "circle", "circle", "checkmark.circle.fill",
                                        "checkmark.circle.fill", "checkmark.circle.fill", "circle", "circle", "circle"};
    for (int item = 0; item < 10; ++item) EXPECT_EQ(markOf(cells, item + 2), marks[std::size_t(item)]) << item;

    // A write that changes nothing reports nothing.
    reports.clear();
    cells.applySelectionChange({.toSelect = {"p5"}, .toDeselect = {"p9"}});
    EXPECT_EQ(reports.count(), 0);

    // Outside selection mode no mark shows and none is reported.
    cells.setSelection(false, {"p4", "p5", "p6"});
    reports.clear();
    cells.applySelectionChange({.toSelect = {"p1"}, .toDeselect = {"p5"}});
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(markOf(cells, 3), "");
}

}  // namespace
