/*
 * Holds the destinations and the chosen ID side by side, both replaced through setTargets(). The
 * view reads them by role, while C++ code can take the destination itself from targets() using the
 * same row number.
 */
#pragma once

#include "share-client/ZorvaneLibraryUploadTarget.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The upload destination sheet's rows, one per destination in the order given, the chosen one
// marked.
class PhotosUploadTargetListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the upload's model")
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)

public:
    // Starts above Qt::UserRole, where Qt leaves role numbers to applications.
    enum Role { TargetIDRole = Qt::UserRole + 1, TitleRole, IconRole, ChosenRole, LastRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    void setTargets(std::vector<ZorvaneLibraryUploadTarget> targets, std::optional<std::string> chosenID);
    const std::vector<ZorvaneLibraryUploadTarget>& targets() const { return targets_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();

private:
    std::vector<ZorvaneLibraryUploadTarget> targets_;
    // Kept as an ID, not a row number, so the mark follows its destination when the order changes.
    std::optional<std::string> chosenID_;
};

}  // namespace kestrune
