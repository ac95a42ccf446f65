#pragma once

#include "photos/ui/ImmersivePresenting.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kestrune {

class ShareLibrary;
class ShareSession;

// A titled grid of library items that opens the viewer on a click (the recent uploads). Its
// name is the viewer's scope, the key of the viewed item and of the grid position in the
// window's snapshot. Main thread only.
class LibraryMediaListModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString gridName READ gridName CONSTANT)
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::SceneRestorationModel* restoration READ restoration CONSTANT)
    Q_PROPERTY(kestrune::ImmersivePresenting* presenter READ presenter CONSTANT)
    Q_PROPERTY(kestrune::PhotosItemListModel* cells READ cells CONSTANT)
    Q_PROPERTY(QStringList itemIDs READ itemIDs NOTIFY itemsChanged)
    Q_PROPERTY(int columns READ columnCount CONSTANT)
    // The window's content area, where the viewer's fallback square is centred.
    Q_PROPERTY(QSizeF contentSize READ contentSize WRITE setContentSize NOTIFY contentSizeChanged)

public:
    static constexpr int columns = 4;

    // Everything given must outlive the model.
    LibraryMediaListModel(std::string title, std::string gridName, ShareLibrary& share,
                             SceneRestorationModel& restoration, ImmersivePresenting& presenter,
                             QObject* parent = nullptr);

    void setItems(std::vector<ZorvaneShareItem> items);
    const std::vector<ZorvaneShareItem>& items() const { return cells_.items(); }

    // A click on a cell.
    Q_INVOKABLE void openViewer(const QString& itemID);
    // The grid is shown: the item the viewer showed when the window was saved opens again.
    Q_INVOKABLE void appear();

    QString title() const { return QString::fromStdString(title_); }
    QString gridName() const { return QString::fromStdString(gridName_); }
    ShareSession* shareModel() const;
    SceneRestorationModel* restoration() const { return &restoration_; }
    ImmersivePresenting* presenter() const { return &presenter_; }
    PhotosItemListModel* cells() { return &cells_; }
    QStringList itemIDs() const;
    int columnCount() const { return columns; }
    QSizeF contentSize() const { return contentSize_; }
    void setContentSize(const QSizeF& size);

Q_SIGNALS:
    void itemsChanged();
    void contentSizeChanged();

private:
    void open(const std::string& itemID, bool fromRestoration);

    const std::string title_;
    const std::string gridName_;
    ShareLibrary& share_;
    SceneRestorationModel& restoration_;
    ImmersivePresenting& presenter_;
    PhotosItemListModel cells_;
    QSizeF contentSize_;
};

}  // namespace kestrune
