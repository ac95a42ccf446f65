#pragma once

#include "app/ui/IOSSceneRestorationModel.hpp"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>

namespace kestrune {

class KestruneIntentNavigation;

// The model of one window's root view: the window's restoration (whose section is the section
// shown), the identifier it is bound to, and the files handed to the window from outside (they go
// to the Vessa section).
class SceneWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each window")
    Q_PROPERTY(IOSSceneRestorationModel* restoration READ restoration CONSTANT)
    Q_PROPERTY(QString selectedSection READ selectedSection NOTIFY selectedSectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedSectionChanged)
    Q_PROPERTY(int photosReselectGeneration READ photosReselectGeneration NOTIFY photosReselectGenerationChanged)
    Q_PROPERTY(QString libraryIdentity READ libraryIdentity NOTIFY libraryIdentityChanged)
    Q_PROPERTY(QStringList openedPaths READ openedPaths NOTIFY openedPathsChanged)
    Q_PROPERTY(QString vessaDetail READ vessaDetail NOTIFY openedPathsChanged)

public:
    static const QStringList& sectionKeys();

    // No directory: the default restoration folder. `intents` must outlive the model; none: the
    // process-wide mailbox.
    explicit SceneWindowModel(std::optional<std::filesystem::path> restorationDirectory = std::nullopt,
                              KestruneIntentNavigation* intents = nullptr, QObject* parent = nullptr);

    IOSSceneRestorationModel* restoration() { return &restoration_; }
    QString sceneIdentifier() const { return sceneIdentifier_; }
    QString selectedSection() const { return restoration_.section(); }
    int selectedIndex() const { return restoration_.sectionIndex(); }
    int photosReselectGeneration() const { return photosReselectGeneration_; }
    // The identity of the Photos and Collections pages: a new value rebuilds both. The sharing
    // account's generation is not there yet, so its part is 0.
    QString libraryIdentity() const;
    QStringList openedPaths() const { return openedPaths_; }
    // The Vessa page's line: the files handed over, one per line, or what the section is for.
    QString vessaDetail() const;

    // The window's persistent identifier, once the window is shown. A new one binds the
    // restoration to it; the same one again changes nothing.
    void adoptSceneIdentifier(const QString& identifier);
    // The user's choice of a section (unknown keys are ignored). It cancels any pending navigation
    // request, records the section, and counts a choice of Photos while Photos is shown.
    Q_INVOKABLE void selectSection(const QString& key);
    // Absolute local paths from the command line or another launch.
    void openPaths(const QStringList& paths);
    Q_INVOKABLE void requestNewWindow();

Q_SIGNALS:
    void selectedSectionChanged();
    void photosReselectGenerationChanged();
    void libraryIdentityChanged();
    void openedPathsChanged();
    void newWindowRequested();

private:
    void bindScene();

    IOSSceneRestorationModel restoration_;
    KestruneIntentNavigation& intents_;
    QString sceneIdentifier_;
    int photosReselectGeneration_ = 0;
    // A file arrived before the identifier was known; binding shows the Vessa section again.
    bool externalOpenRequested_ = false;
    QStringList openedPaths_;
};

}  // namespace kestrune
