#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The model of one window's root view while the sections have no content yet: which section is
// shown, and the files handed to the window from outside (they go to the Vessa section).
class SceneWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each window")
    Q_PROPERTY(QString selectedSection READ selectedSection NOTIFY selectedSectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedSectionChanged)
    Q_PROPERTY(QStringList openedPaths READ openedPaths NOTIFY openedPathsChanged)
    Q_PROPERTY(QString vessaDetail READ vessaDetail NOTIFY openedPathsChanged)

public:
    static const QStringList& sectionKeys();

    explicit SceneWindowModel(QObject* parent = nullptr);

    QString selectedSection() const { return selectedSection_; }
    int selectedIndex() const;
    QStringList openedPaths() const { return openedPaths_; }
    // The Vessa page's line: the files handed over, one per line, or what the section is for.
    QString vessaDetail() const;

    // Unknown keys are ignored.
    Q_INVOKABLE void selectSection(const QString& key);
    // Absolute local paths from the command line or another launch.
    void openPaths(const QStringList& paths);
    Q_INVOKABLE void requestNewWindow();

Q_SIGNALS:
    void selectedSectionChanged();
    void openedPathsChanged();
    void newWindowRequested();

private:
    QString selectedSection_;
    QStringList openedPaths_;
};

}  // namespace kestrune
