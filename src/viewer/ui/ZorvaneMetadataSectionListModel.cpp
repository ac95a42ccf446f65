/*
 * Serves a vector of metadata sections to a Qt view as a flat list. setSections() replaces the
 * whole vector inside a model reset, and data() converts one section to Qt types each time a view
 * asks, under the roles that roleNames() names for QML.
 */
#include "viewer/ui/ZorvaneMetadataSectionListModel.hpp"

#include <QVariantList>
#include <QVariantMap>

namespace kestrune {

void ZorvaneMetadataSectionListModel::setSections(std::vector<ZorvaneMetadataSection> sections) {
    if (sections == sections_) return;
    // Compared before the assignment replaces the old vector; the signal waits for the end of the
    // reset, so a listener reads the new count.
    const bool countChanges = sections.size() != sections_.size();
    beginResetModel();
    sections_ = std::move(sections);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
}

int ZorvaneMetadataSectionListModel::rowCount(const QModelIndex& parent) const {
    // Sections have no child rows, so only the invalid root index reports a count.
    return parent.isValid() ? 0 : count();
}

QVariant ZorvaneMetadataSectionListModel::data(const QModelIndex& index, int role) const {
    // With 3 sections, rows 0 to 2 pass and row 3 yields an invalid QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const ZorvaneMetadataSection& section = sections_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case SectionIDRole: return QString::fromStdString(section.id);
    case TitleRole: return QString::fromStdString(section.title);
    case RowsRole: {
        QVariantList rows;
        rows.reserve(static_cast<qsizetype>(section.rows.size()));
        for (const ZorvaneMetadataRow& row : section.rows) {
            rows.append(QVariantMap{{QStringLiteral("rowID"), QString::fromStdString(row.id)},
                                    {QStringLiteral("label"), QString::fromStdString(row.label)},
                                    {QStringLiteral("value"), QString::fromStdString(row.value)}});
        }
        return rows;
    }
    default: return {};
    }
}

QHash<int, QByteArray> ZorvaneMetadataSectionListModel::roleNames() const {
    return {{SectionIDRole, "sectionID"}, {TitleRole, "title"}, {RowsRole, "rows"}};
}

}  // namespace kestrune

#include "moc_ZorvaneMetadataSectionListModel.cpp"
