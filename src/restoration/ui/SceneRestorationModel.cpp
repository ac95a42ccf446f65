/*
 * Turns the restoration state's change callback into Qt signals. A revision change gives one
 * signal; any other change announces the snapshot, then the section if it differs from the last
 * one announced.
 */
#include "restoration/ui/SceneRestorationModel.hpp"

#include <algorithm>

namespace kestrune {

SceneRestorationModel::SceneRestorationModel(std::optional<std::filesystem::path> directory, QObject* parent)
    : QObject(parent), restoration_(std::move(directory)), shownSection_(restoration_.snapshot().section) {
    restoration_.setChangeCallback([this](SceneRestoration::Change change) { changed(change); });
}

QString SceneRestorationModel::section() const {
    return QString::fromUtf8(toString(currentSection()));
}

int SceneRestorationModel::sectionIndex() const {
    const auto& all = allRestorationSections;
    return static_cast<int>(std::find(all.begin(), all.end(), currentSection()) - all.begin());
}

void SceneRestorationModel::changed(SceneRestoration::Change change) {
    if (change == SceneRestoration::Change::presentationRevision) {
        Q_EMIT presentationRevisionChanged();
        return;
    }
    Q_EMIT snapshotChanged();
    if (currentSection() != shownSection_) {
        // Stored before the signal, so a handler that changes the snapshot again is compared with
        // the section now being announced.
        shownSection_ = currentSection();
        Q_EMIT sectionChanged();
    }
}

}  // namespace kestrune

#include "moc_SceneRestorationModel.cpp"
