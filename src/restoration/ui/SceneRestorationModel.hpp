#pragma once

#include "restoration/SceneRestoration.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>

namespace kestrune {

// One window's restoration state as the views see it: the snapshot's section and the presentation
// revision, each announced when it changes. Writes go through restoration(), whose change callback
// this object owns.
class SceneRestorationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")
    Q_PROPERTY(QString section READ section NOTIFY sectionChanged)
    Q_PROPERTY(int sectionIndex READ sectionIndex NOTIFY sectionChanged)
    Q_PROPERTY(qint64 presentationRevision READ presentationRevision NOTIFY presentationRevisionChanged)

public:
    // No directory: the default restoration folder.
    explicit SceneRestorationModel(std::optional<std::filesystem::path> directory = std::nullopt,
                                      QObject* parent = nullptr);

    SceneRestoration& restoration() { return restoration_; }
    const SceneRestoration& restoration() const { return restoration_; }

    RestorationSection currentSection() const { return restoration_.snapshot().section; }
    // The section's raw value ("vessa", "photos", "collections").
    QString section() const;
    // Its place in the section order.
    int sectionIndex() const;
    qint64 presentationRevision() const { return static_cast<qint64>(restoration_.presentationRevision()); }

Q_SIGNALS:
    // Any change of the snapshot; sectionChanged follows when the section moved.
    void snapshotChanged();
    void sectionChanged();
    void presentationRevisionChanged();

private:
    void changed(SceneRestoration::Change change);

    SceneRestoration restoration_;
    RestorationSection shownSection_;
};

}  // namespace kestrune
