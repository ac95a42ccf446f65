/*
 * Wraps IOSSceneRestoration for Qt, turning its change callback into signals. A snapshot change
 * emits snapshotChanged; sectionChanged follows only when the section differs from shownSection_,
 * the last one announced.
 */
#include "restoration/ui/IOSSceneRestorationModel.hpp"

#include <algorithm>

namespace kestrune {

IOSSceneRestorationModel::IOSSceneRestorationModel(std::optional<std::filesystem::path> directory, QObject* parent)
    : QObject(parent), restoration_(std::move(directory)), shownSection_(restoration_.snapshot().section) {
    restoration_.setChangeCallback([this](IOSSceneRestoration::Change change) { changed(change); });
}

QString IOSSceneRestorationModel::section() const {
    return QString::fromUtf8(toString(currentSection()));
}

int IOSSceneRestorationModel::sectionIndex() const {
    const auto& all = allIOSRestorationSections;
    // The index is the position in the list: vessa 0, photos 1, collections 2.
    return static_cast<int>(std::find(all.begin(), all.end(), currentSection()) - all.begin());
}

void IOSSceneRestorationModel::changed(IOSSceneRestoration::Change change) {
    if (change == IOSSceneRestoration::Change::presentationRevision) {
        Q_EMIT presentationRevisionChanged();
        return;
    }
    Q_EMIT snapshotChanged();
    if (currentSection() != shownSection_) {
        // Stored before emitting, so a nested change is compared with the new section.
        shownSection_ = currentSection();
        Q_EMIT sectionChanged();
    }
}

}  // namespace kestrune
