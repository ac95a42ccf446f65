/*
 * Joins one window's saved section to the properties its QML reads. The restoration object holds
 * the section and its signals are forwarded, so a change made by binding, by the user or by an
 * opened file reaches the view the same way. Files may arrive before or after the window's
 * identifier, and both orders end on the Vessa section.
 */
#include "app/ui/SceneWindowModel.hpp"

#include "app/KestruneIntentNavigation.hpp"

namespace kestrune {

const QStringList& SceneWindowModel::sectionKeys() {
    static const QStringList keys{QStringLiteral("vessa"), QStringLiteral("photos"), QStringLiteral("collections")};
    return keys;
}

SceneWindowModel::SceneWindowModel(std::optional<std::filesystem::path> restorationDirectory,
                                   KestruneIntentNavigation* intents, QObject* parent)
    : QObject(parent),
      restoration_(std::move(restorationDirectory)),
      intents_(intents ? *intents : KestruneIntentNavigation::shared()) {
    connect(&restoration_, &IOSSceneRestorationModel::sectionChanged, this, &SceneWindowModel::selectedSectionChanged);
    connect(&restoration_, &IOSSceneRestorationModel::presentationRevisionChanged, this,
            &SceneWindowModel::libraryIdentityChanged);
}

QString SceneWindowModel::libraryIdentity() const {
    // Revision 3 gives "0:3"; the next revision gives a different string, which rebuilds the
    // pages.
    return QStringLiteral("0:") + QString::number(restoration_.presentationRevision());
}

QString SceneWindowModel::vessaDetail() const {
    return openedPaths_.isEmpty() ? QStringLiteral("Live Photo archives") : openedPaths_.join(QLatin1Char('\n'));
}

void SceneWindowModel::adoptSceneIdentifier(const QString& identifier) {
    if (identifier == sceneIdentifier_) return;
    sceneIdentifier_ = identifier;
    bindScene();
}

void SceneWindowModel::bindScene() {
    if (sceneIdentifier_.isEmpty()) return;
    restoration_.restoration().bind(sceneIdentifier_.toStdString());
    // Binding can bring in another section for this identifier, so the Vessa choice made earlier
    // is repeated after it. Clearing the flag lets a later bind keep its own section.
    if (externalOpenRequested_) {
        restoration_.restoration().select(IOSRestorationSection::vessa);
        externalOpenRequested_ = false;
    }
}

void SceneWindowModel::selectSection(const QString& key) {
    const auto section = iosRestorationSectionFromString(key.toStdString());
    if (!section) return;
    if (const auto pending = intents_.request()) intents_.clearRequest(pending->id);
    // Read before select() overwrites it: Photos then Photos raises the counter from 0 to 1, while
    // Collections then Photos leaves it alone.
    const IOSRestorationSection previous = restoration_.currentSection();
    restoration_.restoration().select(*section);
    if (previous == IOSRestorationSection::photos && *section == IOSRestorationSection::photos) {
        ++photosReselectGeneration_;
        Q_EMIT photosReselectGenerationChanged();
    }
}

void SceneWindowModel::openPaths(const QStringList& paths) {
    // With an identifier already bound, the select below is enough and nothing needs repeating.
    externalOpenRequested_ = sceneIdentifier_.isEmpty();
    restoration_.restoration().select(IOSRestorationSection::vessa);
    openedPaths_ = paths;
    Q_EMIT openedPathsChanged();
}

void SceneWindowModel::requestNewWindow() {
    Q_EMIT newWindowRequested();
}

}  // namespace kestrune
