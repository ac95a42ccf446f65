#pragma once

// moc cannot parse the standard library's <compare>, which the core's headers reach.
#ifndef Q_MOC_RUN
#include "vessa/VessaImporter.hpp"
#endif
#include "platform/ui/ActivitySheetModel.hpp"
#include "platform/ui/LibraryPickerModel.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

// What the archive tab's home view decides: which chooser a button opens and where its answer
// goes, whether the Live Photo picker may open, what a drop of files does, and the texts that
// follow the view model's state. It also owns the tab's two photo pickers, over the view model's
// library, and the share sheet of its archives. The view creates one beside itself and only
// lays these out.
class VessaHomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    // What a chooser button opens the chooser for.
    enum class Importer { VessaFolder, VessaFiles, PairFiles, PairFolder };
    Q_ENUM(Importer)

    Q_PROPERTY(kestrune::VessaPageModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // The name of the chooser opened last ("vessaFolder"), under which it keeps its place.
    Q_PROPERTY(QString importerPurpose READ importerPurpose NOTIFY importerChanged)
    Q_PROPERTY(bool importerChoosesFolder READ importerChoosesFolder NOTIFY importerChanged)
    Q_PROPERTY(bool importerAllowsMultipleSelection READ importerAllowsMultipleSelection NOTIFY importerChanged)
    Q_PROPERTY(QStringList importerNameFilters READ importerNameFilters NOTIFY importerChanged)
    Q_PROPERTY(QString importerTitle READ importerTitle NOTIFY importerChanged)
    Q_PROPERTY(QString outputLine READ outputLine NOTIFY textsChanged)
    Q_PROPERTY(QString pairingCaption READ pairingCaption NOTIFY textsChanged)
    // Empty once Photos access is allowed.
    Q_PROPERTY(QString photosAccessFooter READ photosAccessFooter NOTIFY textsChanged)
    Q_PROPERTY(kestrune::ActivitySheetModel* activitySheet READ activitySheet CONSTANT)
    // Made for each view model; none without one.
    Q_PROPERTY(kestrune::LibraryPickerModel* livePhotoPicker READ livePhotoPicker NOTIFY viewModelChanged)
    Q_PROPERTY(kestrune::LibraryPickerModel* pairPicker READ pairPicker NOTIFY viewModelChanged)

    explicit VessaHomeController(QObject* parent = nullptr);
    ~VessaHomeController() override;

    VessaPageModel* viewModel() const { return viewModel_; }
    void setViewModel(VessaPageModel* viewModel);

    VessaImporter importer() const { return importer_; }
    QString importerPurpose() const;
    bool importerChoosesFolder() const;
    bool importerAllowsMultipleSelection() const;
    QStringList importerNameFilters() const;
    QString importerTitle() const;
    QString outputLine() const;
    QString pairingCaption() const;
    QString photosAccessFooter() const;
    ActivitySheetModel* activitySheet() const { return activitySheet_; }
    LibraryPickerModel* livePhotoPicker() const { return livePhotoPicker_.get(); }
    LibraryPickerModel* pairPicker() const { return pairPicker_.get(); }

    // A chooser button: remembers the purpose, then asks the view to open the chooser. A value
    // outside the enum is ignored.
    Q_INVOKABLE void openImporter(kestrune::VessaHomeController::Importer purpose);
    // The chooser's answer, handed to the receiver of the purpose at this moment after the usual
    // pause. No URL (a cancelled chooser) does nothing.
    Q_INVOKABLE void finishImporter(const QList<QUrl>& urls);

    // "Choose from Photos": with Photos access the Live Photo picker opens at once; without,
    // access is asked first and the picker opens only when it was granted. What is picked goes
    // to the view model after the usual pause.
    Q_INVOKABLE void chooseFromPhotos();
    // "Photos" of the pair card: the picker of images and videos, without an access check.
    Q_INVOKABLE void choosePairFromPhotos();

    // Whether a drop of these URLs would be taken, on the pair card or elsewhere on the tab.
    // Nothing is taken while the view model is busy, nor anything but local files.
    Q_INVOKABLE bool acceptsDrop(const QList<QUrl>& urls, bool onPairCard) const;
    // Hands a drop to the view model; false when it was not taken.
    Q_INVOKABLE bool drop(const QList<QUrl>& urls, bool onPairCard);

    // The share sheet with the verified archive of the selected Live Photo ("Save a Copy /
    // Share", see VessaSharedArchive), or with the archives of the last run as they are in the
    // output folder ("Share All .vessa").
    Q_INVOKABLE void shareArchive();
    Q_INVOKABLE void shareLastOutputs();

Q_SIGNALS:
    void viewModelChanged();
    void importerChanged();
    void textsChanged();
    // The view opens the file or folder chooser for importerPurpose.
    void importerRequested();

private:
    QPointer<VessaPageModel> viewModel_;
    ActivitySheetModel* activitySheet_;
    std::unique_ptr<LibraryPickerModel> livePhotoPicker_;
    std::unique_ptr<LibraryPickerModel> pairPicker_;
    VessaImporter importer_ = VessaImporter::vessaFolder;
};

}  // namespace kestrune
