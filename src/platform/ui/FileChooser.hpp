#pragma once

#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// A file or folder chooser on Qt Widgets' file dialog: the desktop's own dialog where the platform
// offers one (the portal), Qt's widget dialog otherwise; either picks several files and answers a
// folder chooser with the folder the user is in. It opens in the folder that ChooserFolders keeps
// for its name and, on an answer, keeps where the user was. Needs a QApplication; main thread only.
class FileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The key of the remembered folder: each chooser of the program has its own.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY optionsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY optionsChanged)
    Q_PROPERTY(bool choosesFolders READ choosesFolders WRITE setChoosesFolders NOTIFY optionsChanged)
    Q_PROPERTY(bool multipleSelection READ multipleSelection WRITE setMultipleSelection NOTIFY optionsChanged)
    // "<label> (<patterns>)" each; none: every file.
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY optionsChanged)
    // The window the dialog belongs to and blocks while it is open.
    Q_PROPERTY(QWindow* parentWindow READ parentWindow WRITE setParentWindow NOTIFY optionsChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)

public:
    explicit FileChooser(QObject* parent = nullptr);
    ~FileChooser() override;

    QString name() const { return name_; }
    void setName(const QString& name);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool choosesFolders() const { return choosesFolders_; }
    void setChoosesFolders(bool choosesFolders);
    bool multipleSelection() const { return multipleSelection_; }
    void setMultipleSelection(bool multipleSelection);
    QStringList nameFilters() const { return nameFilters_; }
    void setNameFilters(const QStringList& filters);
    QWindow* parentWindow() const { return parentWindow_; }
    void setParentWindow(QWindow* window);
    bool visible() const { return !dialog_.isNull(); }
    // The open dialog, or nullptr.
    QFileDialog* dialog() const { return dialog_; }

    // Opens the dialog with the options as they are now; an open one is raised instead.
    Q_INVOKABLE void open();
    // Closes an open dialog as its Cancel does.
    Q_INVOKABLE void reject();

Q_SIGNALS:
    void optionsChanged();
    void visibleChanged();
    // The local files or the folder chosen, in the dialog's order.
    void accepted(const QList<QUrl>& urls);
    void rejected();

private:
    void finish(int result);

    QString name_;
    QString title_;
    bool choosesFolders_ = false;
    bool multipleSelection_ = false;
    QStringList nameFilters_;
    QPointer<QWindow> parentWindow_;
    QPointer<QFileDialog> dialog_;
};

}  // namespace kestrune
