#include "app/ui/SceneWindowModel.hpp"

namespace kestrune {

const QStringList& SceneWindowModel::sectionKeys() {
    static const QStringList keys{QStringLiteral("vessa"), QStringLiteral("photos"), QStringLiteral("collections")};
    return keys;
}

SceneWindowModel::SceneWindowModel(QObject* parent) : QObject(parent), selectedSection_(sectionKeys().front()) {}

int SceneWindowModel::selectedIndex() const {
    return static_cast<int>(sectionKeys().indexOf(selectedSection_));
}

QString SceneWindowModel::vessaDetail() const {
    return openedPaths_.isEmpty() ? QStringLiteral("Live Photo archives") : openedPaths_.join(QLatin1Char('\n'));
}

void SceneWindowModel::selectSection(const QString& key) {
    if (!sectionKeys().contains(key) || key == selectedSection_) return;
    selectedSection_ = key;
    Q_EMIT selectedSectionChanged();
}

void SceneWindowModel::openPaths(const QStringList& paths) {
    selectSection(sectionKeys().front());
    openedPaths_ = paths;
    Q_EMIT openedPathsChanged();
}

void SceneWindowModel::requestNewWindow() {
    Q_EMIT newWindowRequested();
}

}  // namespace kestrune
