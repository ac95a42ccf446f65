#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/PhotosUploadRules.hpp"
#include "photos/ui/LibraryUploadPicker.hpp"
#include "photos/ui/PhotosUploadTargetListModel.hpp"
#include "platform/ui/LibraryPhotoAssetPicker.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

class PhotosRootModel;
class ShareLibrary;
class PhotoLibrary;

// An upload from the photo library, as the Photos page's add button starts it: the destination
// sheet with its list of destinations, the pause that lets it leave, the picker, and the hand-over
// of the picked items to the sharing model's import, after which the page reloads or says why not.
// Owned by the page; main thread only.
class PhotosUploadModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Photos page's model")
    // The sheet stays, saying "Preparing…", until the picker takes its place, so that a second
    // click finds its button and not what lies under it.
    Q_PROPERTY(bool sheetPresented READ sheetPresented NOTIFY changed)
    // The destination list is open.
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    // Between leaving the sheet and showing the picker.
    Q_PROPERTY(bool preparingPicker READ preparingPicker NOTIFY changed)
    Q_PROPERTY(QString destinationTitle READ destinationTitle NOTIFY changed)
    Q_PROPERTY(QString destinationIcon READ destinationIcon NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    // "Choose Photos", or "Preparing…" on the way to the picker.
    Q_PROPERTY(QString continueText READ continueText NOTIFY changed)
    Q_PROPERTY(kestrune::PhotosUploadTargetListModel* targets READ targets CONSTANT)
    // None until the picker is first needed.
    Q_PROPERTY(kestrune::LibraryPhotoAssetPicker* picker READ picker NOTIFY pickerChanged)

public:
    // `scheduler` runs the pause before the picker. Everything given must outlive the model.
    PhotosUploadModel(PhotosRootModel& page, ShareLibrary& share, DelayedStepScheduler& scheduler,
                         QObject* parent = nullptr);
    ~PhotosUploadModel() override;

    // The library the picker shows: the process's own unless set (tests hand in theirs), which
    // must outlive the model. Set it before the picker is first needed.
    void setPhotoLibrary(const PhotoLibrary& library) { uploadPicker_.setPhotoLibrary(library); }

    bool sheetPresented() const;
    bool expanded() const { return expanded_; }
    bool preparingPicker() const { return preparingPicker_; }
    QString destinationTitle() const;
    QString destinationIcon() const;
    bool canContinue() const;
    QString continueText() const;
    PhotosUploadTargetListModel* targets() { return &targets_; }
    LibraryPhotoAssetPicker* picker() const { return uploadPicker_.picker(); }

    // The add button: the sheet on the default destination, its list closed.
    void open();
    Q_INVOKABLE void toggleExpanded();
    // A row of the list: its destination, and the list closes.
    Q_INVOKABLE void chooseTarget(int row);
    // Cancel, Escape: the sheet closes and the destination stays.
    Q_INVOKABLE void cancel();
    // "Choose Photos": the sheet leaves and, after the pause, the picker comes, once however many
    // clicks arrive.
    Q_INVOKABLE void continueToPicker();
    // The picker's answer: the picked identifiers in pick order, and how many picked items had
    // none (never any from the library's own picker).
    void importPickedAssets(const std::vector<std::string>& localIdentifiers, std::int64_t missingIdentifierCount);

Q_SIGNALS:
    void changed();
    void pickerChanged();

private:
    PhotosUploadRules::Session session() const;
    std::optional<ZorvaneLibraryUploadTarget> destination() const;
    void pauseEnded();
    bool makePicker();
    void refreshTargets();
    void setExpanded(bool expanded);
    void setPreparingPicker(bool preparing);

    PhotosRootModel& page_;
    ShareLibrary& share_;
    DelayedStepScheduler& scheduler_;
    PhotosUploadTargetListModel targets_;
    bool expanded_ = false;
    bool preparingPicker_ = false;
    PhotosUploadRules::Session continuedFor_;
    LibraryUploadPicker uploadPicker_;
    // Last: voided before anything its step uses goes.
    DelayedStep pickerStep_;
};

}  // namespace kestrune
