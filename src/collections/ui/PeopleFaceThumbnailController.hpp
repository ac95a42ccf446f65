#pragma once

#include "media-cache/ui/ZorvaneSharePreviewImageSource.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoad.hpp"
#include "share-client/ZorvaneLibraryPerson.hpp"

#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>

#include <string>

namespace kestrune {

class ZorvaneSharePreviewFetcher;

// A person as QML hands it over: "id", "name", "pinned", "coverItemID", "coverItem" (an item as
// zorvaneShareItemFromVariant reads it), "coverFace" ("x", "y", "width", "height") and "previewURL".
ZorvaneLibraryPerson zorvaneLibraryPersonFromVariant(const QVariantMap& map);
// The same keys, for a view that shows `person`.
QVariantMap zorvaneLibraryPersonToVariant(const ZorvaneLibraryPerson& person);

// The state behind a person's portrait: the cover's presentation preview, loaded through the
// preview caches under the window's account and cut to a 3:4 portrait around the face in the
// load's job. Its current image is the portrait; until there is one the view shows the cover item,
// the preview URL or a placeholder. Main thread.
class PeopleFaceThumbnailController : public kestrune::ZorvaneSharePreviewImageSource, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(kestrune::ZorvaneSharePreviewFetcher* shareViewModel READ shareViewModel WRITE setShareViewModel NOTIFY
                   shareViewModelChanged)
    Q_PROPERTY(QVariantMap person READ personMap WRITE setPersonMap NOTIFY personChanged)
    Q_PROPERTY(Shown shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QVariantMap coverItem READ coverItem NOTIFY personChanged)
    Q_PROPERTY(QString previewURL READ previewURL NOTIFY personChanged)
    Q_PROPERTY(QString taskID READ taskIDText NOTIFY personChanged)

public:
    // What the view shows, first match: the portrait, the cover item's thumbnail, the remote
    // preview, the placeholder symbol.
    enum class Shown { Portrait, CoverItem, PreviewURL, Placeholder };
    Q_ENUM(Shown)

    explicit PeopleFaceThumbnailController(QObject* parent = nullptr);
    ~PeopleFaceThumbnailController() override;

    ZorvaneSharePreviewFetcher* shareViewModel() const { return model_; }
    void setShareViewModel(ZorvaneSharePreviewFetcher* model);
    const ZorvaneLibraryPerson& person() const { return person_; }
    void setPerson(ZorvaneLibraryPerson person);
    QVariantMap personMap() const { return personMap_; }
    void setPersonMap(const QVariantMap& map);

    Shown shown() const;
    QVariantMap coverItem() const { return personMap_.value(QStringLiteral("coverItem")).toMap(); }
    QString previewURL() const { return QString::fromStdString(person_.previewURL.value_or("")); }
    // The portrait's identity: "<person id>:<cover item id>".
    std::string taskID() const;
    QString taskIDText() const { return QString::fromStdString(taskID()); }

    // The portrait of `image` for a face box normalised to it; null when there is none.
    static QImage cropFace(const QImage& image, const ZorvaneLibraryFaceBox& face);

    void classBegin() override { complete_ = false; }
    void componentComplete() override;

Q_SIGNALS:
    void shareViewModelChanged();
    void personChanged();
    void shownChanged();

private:
    void restartIfNeeded();
    void load();
    void finish(const ZorvaneSharePreviewViewLoad::Result& result);

    QPointer<ZorvaneSharePreviewFetcher> model_;
    ZorvaneLibraryPerson person_;
    QVariantMap personMap_;
    bool complete_ = true;
    ZorvaneSharePreviewViewLoad load_;
};

}  // namespace kestrune
