#pragma once

#include "platform/ui/OperationRunner.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

struct Date;
class ImmersiveCaptureHeaderState;
class ImmersiveReverseGeocoder;

// The viewer's two-line capture header for the page on screen: the place (or the coordinates, or
// the day) and the day and time in the capture's zone. It follows the item and its files as the
// viewer pages and loads; the place and the file's embedded date arrive from loads keyed by what
// they are for, and a newer key drops an older load's answer. Main thread only; the file is read
// on a low-priority worker.
class ImmersiveCaptureHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the viewer")
    Q_PROPERTY(QString titleText READ titleText NOTIFY textsChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY textsChanged)

public:
    explicit ImmersiveCaptureHeaderModel(QObject* parent = nullptr);
    ~ImmersiveCaptureHeaderModel() override;

    // The item on screen and its files as they are now; starts the loads whose keys changed.
    void show(const ZorvaneShareItem& item, const std::optional<std::filesystem::path>& localURL,
              const std::optional<std::filesystem::path>& vessaPhotoURL);

    // What "today" is; the clock unless set.
    void setNow(std::function<Date()> now);
    void setGeocoder(std::shared_ptr<ImmersiveReverseGeocoder> geocoder);

    const ImmersiveCaptureHeaderState& state() const;
    QString titleText() const { return title_; }
    QString subtitleText() const { return subtitle_; }
    // Reads of embedded dates this header started, superseded ones included.
    int embeddedReadCount() const { return embeddedReads_; }

Q_SIGNALS:
    void textsChanged();

private:
    void startPlaceLookup();
    void startEmbeddedRead();
    void updateTexts();

    // The state and the clock live apart, so that this header stays light to include.
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::optional<std::string> placeKey_;
    std::optional<std::string> embeddedKey_;
    QString title_;
    QString subtitle_;
    int embeddedReads_ = 0;
    // Last: destroyed first, so their workers are joined before anything they use goes.
    OperationRunner placeRunner_{*this};
    OperationRunner embeddedRunner_{*this};
};

}  // namespace kestrune
