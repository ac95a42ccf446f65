#pragma once

#include "platform/ui/LibraryPickerModel.hpp"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

class PhotoLibrary;

// The library's picker as the upload screens borrow it: photos and videos, a Live Photo being one
// asset, at most the requested number, which counts as one below two. Each showing ends in exactly
// one completion, on the main thread and after the dialog has closed, unless its owner dismissed it: the picked identifiers in
// pick order, and how many picks had none, which the library's assets never lack. A cancel answers
// no identifiers. Shown by LibraryPickerDialog bound to `model`.
class LibraryPhotoAssetPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view that uploads")
    Q_PROPERTY(kestrune::LibraryPickerModel* model READ model CONSTANT)
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)

public:
    using Completion = std::function<void(const std::vector<std::string>& localIdentifiers,
                                          std::int64_t missingIdentifierCount)>;

    // The limit is taken once: a picker on screen keeps the one it was made with. `library` must
    // outlive the picker.
    LibraryPhotoAssetPicker(int selectionLimit, const PhotoLibrary& library, Completion onComplete,
                               QObject* parent = nullptr);
    ~LibraryPhotoAssetPicker() override;

    LibraryPickerModel* model() { return &model_; }
    const LibraryPickerModel& model() const { return model_; }
    int selectionLimit() const { return model_.selectionLimit(); }
    bool presented() const { return model_.presented(); }

    // Shows the picker; nothing happens while it is shown.
    void present();
    // Takes the picker off screen for its owner, as a sheet dismissed from outside: no completion.
    void dismiss();

Q_SIGNALS:
    // Tells the owner the picker is off screen, a turn before the completion.
    void presentedChanged();

private:
    void finish();

    // The thumbnails' decoders go after the picker that asks them.
    std::unique_ptr<PhotoImageManager> images_;
    LibraryPickerModel model_;
    Completion onComplete_;
    QStringList picked_;
    bool dismissing_ = false;
};

}  // namespace kestrune
