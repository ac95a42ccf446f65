#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

#include <initializer_list>
#include <memory>
#include <vector>

namespace kestrune::testing {

// Keeps Qt's item-model checker on each model given: every change a model announces is checked
// against the rules the views rely on (rows inserted where announced, counts in step, valid
// indexes and data), and a broken rule ends the test program with the rule's message.
class ItemModelChecks {
public:
    void watch(std::initializer_list<QAbstractItemModel*> models) {
        for (QAbstractItemModel* model : models) {
            testers_.push_back(
                std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        }
    }
    void clear() { testers_.clear(); }

private:
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

}  // namespace kestrune::testing
