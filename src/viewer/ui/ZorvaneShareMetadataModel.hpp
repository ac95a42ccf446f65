#pragma once

#include "archive/VessaPlaybackExtractor.hpp"
#include "platform/ui/OperationRunner.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ImmersiveMediaFiles.hpp"
#include "viewer/ZorvaneMetadataSection.hpp"
#include "viewer/ui/ImmersiveMediaLoader.hpp"
#include "viewer/ui/ZorvaneMetadataSectionListModel.hpp"
#include "viewer/ui/ZorvaneRemoteMetadataDetails.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ShareLibrary;

// The metadata sheet of one library item: the "File" section from the item and its local copy,
// then either the sections read from that copy (off the main thread, keyed by the local file) or,
// without one, the server's details. A new local file starts a new read and drops the older one's
// answer; a read that is cancelled or outdated changes nothing, so the reading state stays until
// the newest read ends. The files the sheet reads are held, while it lives, against the viewer's
// clean-up. Made by the sheet's view; main thread only.
class ZorvaneShareMetadataModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareLibrary.hpp")
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The item: a ZorvaneShareItem value as C++ hands it on, or a map as zorvaneShareItemFromVariant reads it.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY itemChanged)
    // A file URL of the local original; empty for none.
    Q_PROPERTY(QUrl localURL READ localURLValue WRITE setLocalURLValue NOTIFY localURLChanged)
    // The archive's staged photo and video, both or neither; empty for none.
    Q_PROPERTY(QUrl vessaPhotoURL READ vessaPhotoURL WRITE setVessaPhotoURL NOTIFY vessaResourcesChanged)
    Q_PROPERTY(QUrl vessaVideoURL READ vessaVideoURL WRITE setVessaVideoURL NOTIFY vessaResourcesChanged)
    Q_PROPERTY(kestrune::ShareLibrary* shareViewModel READ shareViewModel WRITE setShareViewModel NOTIFY
                   shareViewModelChanged)
    // The viewer's loader of these files, when the viewer opened the sheet: the local file and the
    // staged media are held against its clean-up while the sheet lives.
    Q_PROPERTY(kestrune::ImmersiveMediaLoader* mediaLoader READ mediaLoader WRITE setMediaLoader NOTIFY
                   mediaLoaderChanged)

    Q_PROPERTY(kestrune::ZorvaneMetadataSectionListModel* fileSection READ fileSection CONSTANT)
    Q_PROPERTY(kestrune::ZorvaneMetadataSectionListModel* sections READ sections CONSTANT)
    Q_PROPERTY(bool hasLocalURL READ hasLocalURL NOTIFY localURLChanged)
    Q_PROPERTY(LocalStatus localStatus READ localStatus NOTIFY localStateChanged)
    Q_PROPERTY(QString localStatusText READ localStatusText NOTIFY localStateChanged)
    Q_PROPERTY(bool showsRemoteDetails READ showsRemoteDetails NOTIFY remoteShownChanged)
    Q_PROPERTY(kestrune::ZorvaneRemoteMetadataDetails* remote READ remote CONSTANT)

public:
    // The status row under the local sections: the first that applies.
    enum class LocalStatus { None, Failed, Reading, Empty };
    Q_ENUM(LocalStatus)

    static constexpr const char* readingText = "Reading local metadata\u2026";
    static constexpr const char* emptyText = "No additional metadata is available.";

    // The local read, replaceable by tests that hold it; by default readLocalMetadataSections.
    using LocalReader = std::function<std::vector<ZorvaneMetadataSection>(
        const ZorvaneShareItem&, const std::filesystem::path&, const std::optional<VessaPlaybackResources>&)>;

    explicit ZorvaneShareMetadataModel(QObject* parent = nullptr);
    ~ZorvaneShareMetadataModel() override;

    void classBegin() override {}
    // Reads start once the view has set every property it binds.
    void componentComplete() override;

    void setItem(const ZorvaneShareItem& item);
    const ZorvaneShareItem& item() const { return item_; }
    QVariant itemValue() const;
    void setItemValue(const QVariant& value);
    void setLocalURL(const std::optional<std::filesystem::path>& localURL);
    const std::optional<std::filesystem::path>& localURL() const { return localURL_; }
    QUrl localURLValue() const;
    void setLocalURLValue(const QUrl& url);
    void setVessaResources(const std::optional<VessaPlaybackResources>& resources);
    std::optional<VessaPlaybackResources> vessaResources() const;
    QUrl vessaPhotoURL() const;
    QUrl vessaVideoURL() const;
    void setVessaPhotoURL(const QUrl& url);
    void setVessaVideoURL(const QUrl& url);
    ShareLibrary* shareViewModel() const;
    void setShareViewModel(ShareLibrary* model);
    ImmersiveMediaLoader* mediaLoader() const { return loader_; }
    void setMediaLoader(ImmersiveMediaLoader* loader);
    // Holds taken by the opener, kept as long as the sheet.
    void keepHolds(std::vector<ImmersiveMediaFiles::Hold> holds);

    void setLocalReader(LocalReader reader) { reader_ = std::move(reader); }

    ZorvaneMetadataSectionListModel* fileSection() { return &fileSection_; }
    ZorvaneMetadataSectionListModel* sections() { return &sections_; }
    bool hasLocalURL() const { return localURL_.has_value(); }
    bool isReadingLocal() const { return isReadingLocal_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    LocalStatus localStatus() const;
    QString localStatusText() const;
    bool showsRemoteDetails() const { return !localURL_ && !share_.isNull(); }
    ZorvaneRemoteMetadataDetails* remote() { return &remote_; }
    // Local reads started, for tests.
    int localReadCount() const { return localReadCount_; }
    // Rebuilds the File section, as the view does at each evaluation (the local file may change).
    Q_INVOKABLE void refreshFileSection();

Q_SIGNALS:
    void itemChanged();
    void localURLChanged();
    void vessaResourcesChanged();
    void shareViewModelChanged();
    void mediaLoaderChanged();
    void localStateChanged();
    void remoteShownChanged();

private:
    void setStagedFiles(const std::optional<std::filesystem::path>& photo,
                        const std::optional<std::filesystem::path>& video);
    void startLocalRead();
    void updateRemote();
    void takeHolds();

    ZorvaneShareItem item_;
    std::optional<std::filesystem::path> localURL_;
    std::optional<std::filesystem::path> vessaPhoto_;
    std::optional<std::filesystem::path> vessaVideo_;
    QPointer<ShareLibrary> share_;
    QPointer<ImmersiveMediaLoader> loader_;
    std::vector<ImmersiveMediaFiles::Hold> loaderHolds_;
    std::vector<ImmersiveMediaFiles::Hold> openerHolds_;
    bool complete_ = false;
    bool isReadingLocal_ = true;
    std::optional<std::string> errorMessage_;
    int localReadCount_ = 0;
    LocalReader reader_;
    ZorvaneMetadataSectionListModel fileSection_;
    ZorvaneMetadataSectionListModel sections_;
    ZorvaneRemoteMetadataDetails remote_;
    // Last: destroyed first, so the read is cancelled and joined before anything it holds goes.
    OperationRunner runner_{*this};
};

}  // namespace kestrune
