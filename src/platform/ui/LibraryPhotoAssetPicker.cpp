#include "platform/ui/LibraryPhotoAssetPicker.hpp"

#include "platform/photos/PhotoAssetPickerLimit.hpp"
#include "platform/ui/LibraryImageManager.hpp"

#include <QMetaObject>

namespace kestrune {

LibraryPhotoAssetPicker::LibraryPhotoAssetPicker(int selectionLimit, const PhotoLibrary& library,
                                                       Completion onComplete, QObject* parent)
    : QObject(parent),
      images_(std::make_unique<LibraryImageManager>(library)),
      model_(LibraryPickerModel::Kind::imagesAndVideos, library, *images_),
      onComplete_(std::move(onComplete)) {
    model_.setSelectionLimit(photoAssetPickerSelectionLimit(selectionLimit));
    // A confirm closes the model before it names the picks, so the picks are kept until the
    // deferred completion reads them.
    connect(&model_, &LibraryPickerModel::picked, this, [this](const QStringList& identifiers) { picked_ = identifiers; });
    connect(&model_, &LibraryPickerModel::presentedChanged, this, [this] {
        Q_EMIT presentedChanged();
        if (model_.presented() || dismissing_) return;
        // The dialog hides as the model closes; the caller hears of it on a later turn, outside
        // the click that closed it. Dropped with the picker.
        QMetaObject::invokeMethod(this, &LibraryPhotoAssetPicker::finish, Qt::QueuedConnection);
    });
}

LibraryPhotoAssetPicker::~LibraryPhotoAssetPicker() = default;

void LibraryPhotoAssetPicker::present() { model_.present(); }

void LibraryPhotoAssetPicker::dismiss() {
    dismissing_ = true;
    model_.cancel();
    dismissing_ = false;
}

void LibraryPhotoAssetPicker::finish() {
    std::vector<std::string> identifiers;
    identifiers.reserve(std::size_t(picked_.size()));
    for (const QString& identifier : std::as_const(picked_)) identifiers.push_back(identifier.toStdString());
    picked_.clear();
    if (onComplete_) onComplete_(identifiers, 0);
}

}  // namespace kestrune

#include "moc_LibraryPhotoAssetPicker.cpp"
