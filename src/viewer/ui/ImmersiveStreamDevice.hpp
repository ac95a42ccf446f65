#pragma once

#include "media-cache/ZorvaneStreamRangeSession.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/ui/QtMainExecutor.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QIODevice>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrune {

// A video stream for QMediaPlayer::setSourceDevice: a random-access, read-only device over ranged
// reads of the item's signed address, so that the player never sees that address. A worker reads
// ranges of at most 1 MiB; readData hands out only what is buffered, so no caller ever waits for
// the network. A failed read ends the device: once the bytes that came before it are read, readData
// returns -1, and errorString() says why without naming the address.
//
// Qt 6.4's GStreamer device source takes the first read that returns nothing for the end of the
// stream, and bytes it is offered (readyRead) while a seek of its own is queued are pushed at the
// wrong offset. So a stream of up to 8 MiB (every phone's Live Photo movie) is kept whole in memory
// and is ready only once it is all in: the player then never reads short. A larger stream keeps 8
// MiB read ahead of the read position and is ready once its first 8 MiB are in; a seek outside the
// buffered bytes restarts the reads there. readyRead is announced only after a read came back
// empty, never merely because bytes arrived.
//
// The player seeks from its own streaming thread, so seek(), readData() and the queries may be
// called from any thread (one at a time, as the player does); signals arrive on the device's thread.
class ImmersiveStreamDevice final : public QIODevice {
    Q_OBJECT

public:
    // Reads one range on a worker: what the model's stream range fetcher gives for a signed address.
    using RangeReader = std::function<ZorvaneStreamRangeSession::Range(std::int64_t offset, std::int64_t length)>;
    static constexpr std::int64_t kRangeBytes = ZorvaneStreamRangeSession::kMaximumLength;
    static constexpr std::int64_t kReadAheadBytes = 8 * kRangeBytes;
    // Bytes already read that stay buffered, for the small backward seeks demuxers make.
    static constexpr std::int64_t kKeptBehindBytes = kRangeBytes;
    // Streams up to this size are kept whole.
    static constexpr std::int64_t kWholeStreamBytes = kReadAheadBytes;

    explicit ImmersiveStreamDevice(RangeReader reader, QObject* parent = nullptr);
    // Cancels the running read and waits for the worker.
    ~ImmersiveStreamDevice() override;

    // The player's source address: it names the item only ("kestrune-stream:<id>.<ext>").
    static QUrl sourceURL(const ZorvaneShareItem& item);

    // Read-only; opening starts the reads at offset 0.
    bool open(OpenMode mode) override;
    // Ends the reads and lets go of the buffered bytes.
    void close() override;
    bool isSequential() const override { return false; }
    // 0 until the first answer arrived.
    qint64 size() const override;
    qint64 bytesAvailable() const override;
    bool seek(qint64 position) override;
    bool atEnd() const override;

    // The whole stream, or for a larger one its first kReadAheadBytes, is in.
    bool isReady() const;
    bool hasFailed() const;
    // A copy of a stream kept whole once it is all in; nothing for a larger or unfinished one.
    std::optional<std::vector<char>> wholeStream() const;

Q_SIGNALS:
    // Now isReady(): the player may have the device.
    void ready();
    // The device ended with an error (errorString()).
    void failed();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // The buffered window [start, start + bytes.size()) and the read position, guarded by mutex_.
    struct Window {
        std::int64_t start = 0;
        std::vector<char> bytes;
        std::int64_t position = 0;
        std::int64_t end() const { return start + static_cast<std::int64_t>(bytes.size()); }
    };

    void readLoop();
    bool wantsMoreLocked() const;
    // A small stream whose reads began at its start: nothing of it is ever dropped.
    bool keptWholeLocked() const { return total_ && *total_ <= kWholeStreamBytes && window_.start == 0; }
    void stopReads();

    const RangeReader reader_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    Window window_;
    std::optional<std::int64_t> total_;
    // Moves on with every seek that drops the window; a read of an older one is dropped.
    std::uint64_t generation_ = 0;
    // Ends the read in flight when a seek makes it useless.
    std::shared_ptr<std::stop_source> currentRead_;
    std::optional<QString> failure_;
    bool ready_ = false;
    // A read came back empty since the last readyRead.
    bool starved_ = false;
    QtMainExecutor executor_{*this};
    // Last: destroyed first, so the worker is joined before anything it uses goes.
    std::unique_ptr<Task<void>> reads_;
};

}  // namespace kestrune
