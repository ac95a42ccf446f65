/*
 * Turns a person into a portrait: it fetches the preview of the person's cover item, crops it
 * around the face and publishes the result as the current image. Property changes and the end of
 * QML construction lead to load(), and finish() takes the outcome if the session it was loaded
 * under is still the model's. Until an image exists, shown() picks a substitute from the person's
 * data. Two free functions convert a person to and from the map QML uses.
 */
#include "collections/ui/PeopleFaceThumbnailController.hpp"

#include "collections/PeopleFaceCrop.hpp"
#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"

namespace kestrune {

namespace {

std::optional<std::string> textOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    // A missing key and a null value both count as absent, while an empty string stays a present
    // value.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

ZorvaneLibraryPerson zorvaneLibraryPersonFromVariant(const QVariantMap& map) {
    ZorvaneLibraryPerson person;
    person.id = textOf(map, "id").value_or("");
    person.name = textOf(map, "name");
    // A missing or non-numeric value becomes 0 here.
    person.pinned = map.value(QStringLiteral("pinned")).toLongLong();
    person.coverItemID = textOf(map, "coverItemID");
    person.previewURL = textOf(map, "previewURL");
    const QVariant item = map.value(QStringLiteral("coverItem"));
    if (item.isValid() && !item.isNull()) person.coverItem = zorvaneShareItemFromVariant(item.toMap());
    const QVariant face = map.value(QStringLiteral("coverFace"));
    // A coordinate missing from the box reads as 0. A box without a width or height is therefore
    // kept in the person, but load() turns it down.
    if (face.isValid() && !face.isNull()) {
        const QVariantMap box = face.toMap();
        person.coverFace = ZorvaneLibraryFaceBox{box.value(QStringLiteral("x")).toDouble(),
                                                 box.value(QStringLiteral("y")).toDouble(),
                                                 box.value(QStringLiteral("width")).toDouble(),
                                                 box.value(QStringLiteral("height")).toDouble()};
    }
    return person;
}

QVariantMap zorvaneLibraryPersonToVariant(const ZorvaneLibraryPerson& person) {
    // An absent text becomes an invalid QVariant under its key, which textOf() reads back as
    // absent. The cover item and face are instead left out of the map when there is none.
    const auto text = [](const std::optional<std::string>& value) {
        return value ? QVariant(QString::fromStdString(*value)) : QVariant();
    };
    QVariantMap map{{"id", QString::fromStdString(person.id)},
                    {"name", text(person.name)},
                    {"pinned", qlonglong(person.pinned)},
                    {"coverItemID", text(person.coverItemID)},
                    {"previewURL", text(person.previewURL)}};
    if (person.coverItem) map["coverItem"] = PhotosItemListModel::itemMap(*person.coverItem);
    if (person.coverFace) {
        map["coverFace"] = QVariantMap{{"x", person.coverFace->x},
                                       {"y", person.coverFace->y},
                                       {"width", person.coverFace->width},
                                       {"height", person.coverFace->height}};
    }
    return map;
}

PeopleFaceThumbnailController::PeopleFaceThumbnailController(QObject* parent)
    : ZorvaneSharePreviewImageSource(parent), load_(this, [this](const auto& result) { finish(result); }) {
    // shown() depends on whether there is an image, so a change of image must also announce a
    // change of what is shown.
    connect(this, &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            &PeopleFaceThumbnailController::shownChanged);
}

PeopleFaceThumbnailController::~PeopleFaceThumbnailController() = default;

void PeopleFaceThumbnailController::setShareViewModel(ZorvaneSharePreviewFetcher* model) {
    if (model_ == model) return;
    model_ = model;
    Q_EMIT shareViewModelChanged();
    // A portrait is only ever loaded with a model; the first one starts the task.
    if (complete_) load();
}

void PeopleFaceThumbnailController::setPerson(ZorvaneLibraryPerson person) {
    if (person_ == person) return;
    person_ = std::move(person);
    Q_EMIT personChanged();
    Q_EMIT shownChanged();
    restartIfNeeded();
}

void PeopleFaceThumbnailController::setPersonMap(const QVariantMap& map) {
    if (personMap_ == map) return;
    // Stored before setPerson(), because its personChanged makes bindings read coverItem(), which
    // comes from this map.
    personMap_ = map;
    setPerson(zorvaneLibraryPersonFromVariant(map));
}

void PeopleFaceThumbnailController::componentComplete() {
    // classBegin() cleared the flag, so properties set during QML construction start no load, and
    // the single load comes from here. An instance made directly in C++ has the flag set from the
    // start and loads as soon as its properties change.
    complete_ = true;
    load_.switchTo(taskID());
    load();
}

PeopleFaceThumbnailController::Shown PeopleFaceThumbnailController::shown() const {
    if (hasImage()) return Shown::Portrait;
    if (person_.coverItem) return Shown::CoverItem;
    if (person_.previewURL) return Shown::PreviewURL;
    return Shown::Placeholder;
}

std::string PeopleFaceThumbnailController::taskID() const {
    // Person "p7" with cover "a1" gives "p7:a1", and without a cover "p7:". A new name or pin
    // leaves the id as it was.
    return person_.id + ":" + person_.coverItemID.value_or("");
}

void PeopleFaceThumbnailController::restartIfNeeded() {
    if (!complete_) return;
    if (!load_.switchTo(taskID())) return;
    load();
}

void PeopleFaceThumbnailController::load() {
    // The old load and image go before the checks below, so a person for whom no portrait can be
    // loaded does not keep the previous one's.
    load_.cancel();
    setCurrentImage({});
    if (!person_.coverItem || !person_.coverFace) return;
    const ZorvaneLibraryFaceBox face = *person_.coverFace;
    // Written as a negation so that NaN is refused as well as zero and negative sizes.
    if (!(face.width > 0 && face.height > 0)) return;
    if (!model_ || !model_->isConnected()) return;
    const auto account = model_->authenticatedAccountID();
    if (!account) return;
    // Records the account, its generation and the cache revision at the start, so that the result
    // can be matched against the model's state when it arrives.
    const ZorvaneSharePreviewSession session{*account, model_->accountGeneration(),
                                             ZorvaneSharePreviewImages::cacheRevision()};
    // The fetcher and the item are copied into the closure, since person_ may be replaced while
    // the load runs. The crop below takes its face by value for the same reason.
    auto fetch = [fetchItem = model_->itemPreviewFetcher(), item = *person_.coverItem] { return fetchItem(item, false); };
    load_.start(presentationPreviewCacheKey(*person_.coverItem, *account), session, model_->previewSource(), true,
                std::move(fetch), [face](const QImage& image) { return cropFace(image, face); });
}

void PeopleFaceThumbnailController::finish(const ZorvaneSharePreviewViewLoad::Result& result) {
    // A load under a session that ended, or one that failed, leaves the cover on screen.
    if (result.failed || !result.isCurrentFor(model_)) return;
    setCurrentImage(result.loaded.image);
}

QImage PeopleFaceThumbnailController::cropFace(const QImage& image, const ZorvaneLibraryFaceBox& face) {
    if (image.isNull()) return {};
    const qreal ratio = image.devicePixelRatio();
    // The crop is worked out in device-independent units and scaled back to pixels for the copy.
    // At ratio 2 an 800 by 600 pixel image counts as 400 by 300, and a crop at left 50 with width
    // 90 is copied from pixel 100 with width 180. toAlignedRect() rounds outwards, so fractional
    // edges lose no part of the crop.
    const QSizeF size = image.deviceIndependentSize();
    const auto crop = PeopleFaceCrop::faceCrop(size.width(), size.height(), face.x, face.y, face.width, face.height);
    if (!crop) return {};
    QImage portrait = image.copy(QRectF(crop->left * ratio, crop->top * ratio, crop->width * ratio,
                                        crop->height * ratio).toAlignedRect());
    // With the ratio set, the 180 pixels of the example again measure 90 units.
    portrait.setDevicePixelRatio(ratio);
    return portrait;
}

}  // namespace kestrune

#include "moc_PeopleFaceThumbnailController.cpp"
