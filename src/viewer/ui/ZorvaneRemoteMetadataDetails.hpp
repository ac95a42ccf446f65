#pragma once

#include "media-cache/ZorvaneMediaMetadata.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ui/ZorvaneMetadataSectionListModel.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

class ShareLibrary;

// The server's details of an item, for a metadata sheet without a local copy: loaded through the
// sharing model (its metadata cache, else the server) and keyed by remoteMetadataIdentity(), so
// another account, a new account generation, another item, revision or size loads again, and an
// answer for an older identity is dropped. A cancelled or outdated load changes nothing: the
// block stays loading until a newer load ends. Main thread only.
class ZorvaneRemoteMetadataDetails : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the metadata sheet's model")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(kestrune::ZorvaneMetadataSectionListModel* sections READ sections CONSTANT)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY stateChanged)

public:
    enum class State { Loading, Loaded, Failed };
    Q_ENUM(State)

    static constexpr const char* noteText =
        "Additional details use the server\u2019s metadata cache when available. Older servers use a small part "
        "of the original. Some fields may be unavailable.";

    explicit ZorvaneRemoteMetadataDetails(QObject* parent = nullptr);

    // Loads whenever the identity of what is shown changes while active; inactive, nothing loads
    // and nothing of a load on its way is taken.
    void setItem(const ZorvaneShareItem& item);
    void setShareViewModel(ShareLibrary* model);
    void setActive(bool active);

    // Empty without a sharing model.
    std::string identity() const;
    State state() const;
    ZorvaneMetadataSectionListModel* sections() { return &sections_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    QString errorMessageText() const { return QString::fromStdString(errorMessage_.value_or("")); }
    // Loads started, for tests that show an identity change loads again and nothing else does.
    std::uint64_t loadCount() const { return loadCount_; }

Q_SIGNALS:
    void stateChanged();

private:
    void refresh();
    void load();
    void publish();

    std::optional<ZorvaneShareItem> item_;
    QPointer<ShareLibrary> model_;
    QMetaObject::Connection accountConnection_;
    QMetaObject::Connection generationConnection_;
    bool active_ = false;
    std::optional<ZorvaneMediaMetadata> metadata_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> loadedIdentity_;
    // The identity the newest load is for; none while no load was started for the current one.
    std::optional<std::string> loadingIdentity_;
    std::uint64_t loadCount_ = 0;
    ZorvaneMetadataSectionListModel sections_;
};

}  // namespace kestrune
