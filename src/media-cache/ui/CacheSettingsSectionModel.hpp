#pragma once

#include "platform/ui/OperationRunner.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrune {

class ZorvaneShareMetadataCache;
class ZorvaneSharePreviewImages;

// The "Storage" section of the library settings: how much the preview and metadata caches take,
// and one button that empties them. The caches do their file work on the section's workers; the
// section never reports an error of its own, only whether every file could be removed.
class CacheSettingsSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    Q_PROPERTY(bool clearing READ clearing NOTIFY clearingChanged)
    Q_PROPERTY(bool hasSize READ hasSize NOTIFY bytesChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY bytesChanged)
    Q_PROPERTY(QString clearButtonTitle READ clearButtonTitle NOTIFY clearingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)

public:
    // The caches the section measures and clears. Each runs on a worker; a clear throws when some
    // file could not be removed, and a size never throws.
    struct Caches {
        std::function<void()> clearPreviews;
        std::function<std::int64_t()> previewBytes;
        std::function<void()> clearMetadata;
        std::function<std::int64_t()> metadataBytes;
        // Responses the network layer keeps for the whole application.
        std::function<void()> clearSharedURLCache;

        // The process's preview and metadata caches.
        static Caches standard();
        static Caches of(ZorvaneSharePreviewImages& previews, ZorvaneShareMetadataCache& metadata);
    };

    static constexpr const char* clearedMessage = "Cache cleared. Previews will load again when needed.";
    static constexpr const char* failedMessage = "Some cache files could not be removed. Please try again.";

    explicit CacheSettingsSectionModel(QObject* parent = nullptr);
    explicit CacheSettingsSectionModel(Caches caches, QObject* parent = nullptr);
    ~CacheSettingsSectionModel() override;

    bool clearing() const { return clearing_; }
    const std::optional<std::int64_t>& bytes() const { return bytes_; }
    bool hasSize() const { return bytes_.has_value(); }
    // The size as file managers show one (SI units); empty until measured.
    QString sizeText() const;
    QString clearButtonTitle() const;
    QString message() const { return message_.value_or(QString()); }
    bool hasMessage() const { return message_.has_value(); }

    // Measures both caches again; run each time the section is shown. The later of a measurement
    // and a clear's own measurement wins.
    Q_INVOKABLE void refreshSize();
    // Empties both caches and the shared URL cache, then measures again. Ignored while clearing.
    Q_INVOKABLE void clearCaches();

Q_SIGNALS:
    void clearingChanged();
    void bytesChanged();
    void messageChanged();

private:
    std::int64_t measure() const;
    void setBytes(std::int64_t bytes);
    void setMessage(std::optional<QString> message);

    Caches caches_;
    bool clearing_ = false;
    std::optional<std::int64_t> bytes_;
    std::optional<QString> message_;
    // Last: stopped and joined before anything their workers use goes away.
    OperationRunner measuring_{*this};
    OperationRunner clearingRunner_{*this};
};

}  // namespace kestrune
