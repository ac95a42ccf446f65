#pragma once

#include "viewer/ZorvaneMetadataSection.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// Metadata sections as a view lists them: one row per section, its rows as a short list of
// {label, value} maps (a section holds at most a few hundred). Main thread only.
class ZorvaneMetadataSectionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the metadata sheet's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { SectionIDRole = Qt::UserRole + 1, TitleRole, RowsRole };

    explicit ZorvaneMetadataSectionListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Resets only when the sections differ, so an equal rebuild keeps the view (and a selection) as it is.
    void setSections(std::vector<ZorvaneMetadataSection> sections);
    const std::vector<ZorvaneMetadataSection>& sections() const { return sections_; }
    int count() const { return static_cast<int>(sections_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<ZorvaneMetadataSection> sections_;
};

}  // namespace kestrune
