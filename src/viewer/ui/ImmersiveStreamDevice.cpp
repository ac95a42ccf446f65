/*
 * Feeds a media player from a window of bytes that a worker fills range by range. open() starts
 * readLoop, which sleeps until wantsMoreLocked() asks for bytes, reads outside the lock and
 * appends the result; readData() copies out of the window, and seek() moves within it or restarts
 * it. mutex_ guards the state both sides share, and changed_ wakes the worker after a read or a
 * seek. A generation number ties each result to the window it was requested for. The worker posts
 * its signals through the executor instead of raising them itself.
 */
#include "viewer/ui/ImmersiveStreamDevice.hpp"

#include "media-cache/ZorvaneStreamRangeError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace kestrune {

namespace {

// Whatever else a read throws may carry a host or path; the device says only what kind of failure.
constexpr const char* kReadFailed = "The video stream could not be read from the server.";

QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneStreamRangeError& failure) {
        return QString::fromStdString(failure.message());
    } catch (...) {
        return QString::fromLatin1(kReadFailed);
    }
}

}  // namespace

ImmersiveStreamDevice::ImmersiveStreamDevice(RangeReader reader, QObject* parent)
    : QIODevice(parent), reader_(std::move(reader)) {}

ImmersiveStreamDevice::~ImmersiveStreamDevice() { stopReads(); }

QUrl ImmersiveStreamDevice::sourceURL(const ZorvaneShareItem& item) {
    QString suffix = QFileInfo(QString::fromStdString(item.displayName())).suffix().toLower();
    // Only one to five ASCII letters or digits pass as an extension: "clip.MP4" gives "mp4", while
    // "clip.backup1" or a name without a dot gives "mov".
    const bool plain = !suffix.isEmpty() && suffix.size() <= 5 &&
                       std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
    if (!plain) suffix = QStringLiteral("mov");
    QUrl url;
    url.setScheme(QStringLiteral("kestrune-stream"));
    url.setPath(QString::fromStdString(item.id) + QLatin1Char('.') + suffix);
    return url;
}

bool ImmersiveStreamDevice::open(OpenMode mode) {
    // Refuses a second open, which would replace a running worker, and every mode flag besides
    // ReadOnly and Unbuffered, so ReadWrite fails too.
    if (isOpen() || !(mode & QIODevice::ReadOnly) || (mode & ~(QIODevice::ReadOnly | QIODevice::Unbuffered))) return false;
    // The window is the device's only buffer.
    if (!QIODevice::open(mode | QIODevice::Unbuffered)) return false;
    reads_ = std::make_unique<Task<void>>([this] { readLoop(); });
    return true;
}

void ImmersiveStreamDevice::close() {
    // Must come before the lock is taken: the worker needs mutex_ to leave its wait, so joining it
    // while holding the mutex would deadlock.
    stopReads();
    {
        std::lock_guard lock(mutex_);
        window_ = Window{};
        ++generation_;
    }
    QIODevice::close();
}

void ImmersiveStreamDevice::stopReads() {
    if (!reads_) return;
    reads_->cancel();
    changed_.notify_all();
    reads_.reset();
}

qint64 ImmersiveStreamDevice::size() const {
    std::lock_guard lock(mutex_);
    return total_.value_or(0);
}

bool ImmersiveStreamDevice::isReady() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

bool ImmersiveStreamDevice::hasFailed() const {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
}

std::optional<std::vector<char>> ImmersiveStreamDevice::wholeStream() const {
    std::lock_guard lock(mutex_);
    // keptWholeLocked() is true only when total_ is set, so the dereference after it is valid.
    if (failure_ || !keptWholeLocked() || window_.end() != *total_) return std::nullopt;
    return window_.bytes;
}

qint64 ImmersiveStreamDevice::bytesAvailable() const {
    std::lock_guard lock(mutex_);
    // Not QIODevice's count: for a random-access device that is everything up to size().
    if (window_.position < window_.start) return 0;
    return std::max<std::int64_t>(window_.end() - window_.position, 0);
}

bool ImmersiveStreamDevice::atEnd() const {
    std::lock_guard lock(mutex_);
    // Running out of buffered bytes is the end only after a failure or at the known total;
    // otherwise more may still arrive.
    return (failure_ && window_.position >= window_.end()) || (total_ && window_.position >= *total_);
}

bool ImmersiveStreamDevice::seek(qint64 position) {
    if (!QIODevice::seek(position)) return false;
    {
        std::lock_guard lock(mutex_);
        window_.position = position;
        // Within the window or just past it the reads go on; a stream kept whole has all of itself
        // there or on its way.
        const bool buffered = keptWholeLocked() || (position >= window_.start && position <= window_.end());
        if (!buffered) {
            window_.start = position;
            window_.bytes.clear();
            ++generation_;
            // Without this the worker would sit out a read whose bytes are dropped anyway before
            // it starts at the new offset.
            if (currentRead_) currentRead_->request_stop();
        }
    }
    // No readyRead here: the source may still have this very seek queued.
    changed_.notify_all();
    return true;
}

qint64 ImmersiveStreamDevice::readData(char* data, qint64 maxSize) {
    std::int64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        // -1 means the stream is over, whereas the 0 returned further down means nothing is
        // buffered yet and a readyRead will follow.
        if (total_ && window_.position >= *total_) return -1;
        const bool inWindow = window_.position >= window_.start;
        count = inWindow ? std::min<std::int64_t>(window_.end() - window_.position, maxSize) : 0;
        // What arrived before a failure is still handed out.
        if (count <= 0) {
            if (failure_) return -1;
            starved_ = true;
            return 0;
        }
        std::memcpy(data, window_.bytes.data() + (window_.position - window_.start), static_cast<std::size_t>(count));
        window_.position += count;
        // Drops what lies well behind, in steps, so the front is not moved on every read.
        const std::int64_t behind = window_.position - window_.start;
        // With 1 MiB kept behind, a position 2.5 MiB past the start drops 1.5 MiB and moves the
        // start up by as much, so the position still maps to the same byte.
        if (!keptWholeLocked() && behind > 2 * kKeptBehindBytes) {
            const std::int64_t dropped = behind - kKeptBehindBytes;
            window_.bytes.erase(window_.bytes.begin(), window_.bytes.begin() + dropped);
            window_.start += dropped;
        }
    }
    changed_.notify_all();
    return count;
}

qint64 ImmersiveStreamDevice::writeData(const char*, qint64) { return -1; }

bool ImmersiveStreamDevice::wantsMoreLocked() const {
    if (failure_) return false;
    if (!total_) return true;
    if (window_.end() >= *total_) return false;
    // The limit is tested before a read, not after it: with 7.5 MiB ahead another full range is
    // fetched, which leaves 8.5 MiB. The caller must hold mutex_.
    return keptWholeLocked() || window_.end() - window_.position < kReadAheadBytes;
}

void ImmersiveStreamDevice::readLoop() {
    const std::stop_token stop = currentStopToken();
    while (true) {
        std::int64_t offset = 0;
        std::int64_t length = kRangeBytes;
        std::uint64_t generation = 0;
        auto read = std::make_shared<std::stop_source>();
        {
            std::unique_lock lock(mutex_);
            // The wait returns the condition, not the stop state. If bytes are wanted when a stop
            // comes in, the loop goes on, but the read below then starts with its token already
            // stopped.
            if (!changed_.wait(lock, stop, [&] { return wantsMoreLocked(); })) return;
            offset = window_.end();
            // Until the first answer the total is unknown and a full range is requested. Later the
            // last range is cut short: at offset 2 MiB of 2.5 MiB, only 0.5 MiB is asked for.
            if (total_) length = std::min(length, *total_ - offset);
            generation = generation_;
            currentRead_ = read;
        }
        std::optional<ZorvaneStreamRangeSession::Range> range;
        std::exception_ptr error;
        try {
            // The reader sees a single stop token, so closing the device and seeking away both
            // feed this one. It is declared before the callbacks and so outlives them.
            std::stop_source combined;
            std::stop_callback byDevice(stop, [&combined] { combined.request_stop(); });
            std::stop_callback bySeek(read->get_token(), [&combined] { combined.request_stop(); });
            range = withStopToken(combined.get_token(), [&] { return reader_(offset, length); });
        } catch (...) {
            error = std::current_exception();
        }
        if (stop.stop_requested()) return;
        bool becameReady = false;
        bool announce = false;
        QString failure;
        {
            std::lock_guard lock(mutex_);
            currentRead_.reset();
            // A seek made this read useless (and may have ended it): the loop starts at the new offset.
            if (generation != generation_ || read->stop_requested()) continue;
            if (error) {
                failure = failureText(error);
                failure_ = failure;
            } else {
                total_ = range->total;
                window_.bytes.insert(window_.bytes.end(), range->bytes.begin(), range->bytes.end());
                const std::int64_t wanted = std::min(*total_, kReadAheadBytes);
                // After a seek less than the full read-ahead may remain: for 20 MiB in total and a
                // window starting at 18 MiB, 2 MiB are enough. Otherwise the device would never
                // become ready there.
                becameReady = !ready_ && window_.end() - window_.start >= std::min(wanted, *total_ - window_.start);
                ready_ = ready_ || becameReady;
            }
            announce = starved_;
            starved_ = false;
        }
        // A failure ends the worker for good. readyRead is sent even if no read came back empty,
        // so that the player reads again and meets the -1.
        if (error) {
            executor_.post([this, failure] {
                setErrorString(failure);
                Q_EMIT failed();
                Q_EMIT readyRead();
            });
            return;
        }
        if (becameReady) executor_.post([this] { Q_EMIT ready(); });
        if (announce) executor_.post([this] { Q_EMIT readyRead(); });
    }
}

}  // namespace kestrune

#include "moc_ImmersiveStreamDevice.cpp"
