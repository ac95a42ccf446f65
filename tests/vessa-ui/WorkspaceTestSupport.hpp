#pragma once

#include "platform/ui/PhotoImageManager.hpp"
#include "support/HangGuard.hpp"
#include "support/TestGate.hpp"
#include "support/WorkspaceFixture.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testing {

namespace fs = std::filesystem;

// Stands in for the image decoder: answers each request on a thread of its own with a picture
// whose colour tells the asset, fitted into the requested size as the real one does.
class TestPhotoImageManager final : public PhotoImageManager {
public:
    static constexpr int kSourceWidth = 400;
    static constexpr int kSourceHeight = 300;

    ~TestPhotoImageManager() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

    RequestID requestImage(const PhotoAsset& asset, QSize targetSize, ResultHandler handler) override {
        std::lock_guard lock(mutex_);
        const RequestID id = ++nextID_;
        live_.insert(id);
        requestedSizes.push_back(targetSize);
        threads_.emplace_back([this, id, asset, targetSize, handler = std::move(handler)] {
            QImage image(kSourceWidth, kSourceHeight, QImage::Format_RGB32);
            image.fill(colourFor(asset.localIdentifier));
            if (image.width() > targetSize.width() || image.height() > targetSize.height()) {
                image = image.scaled(targetSize, Qt::KeepAspectRatio);
            }
            std::lock_guard deliver(mutex_);
            if (live_.count(id) != 0) handler(image);
            live_.erase(id);
        });
        return id;
    }

    void cancelImageRequest(RequestID request) override {
        std::lock_guard lock(mutex_);
        live_.erase(request);
    }

    static QColor colourFor(const std::string& identifier) {
        return QColor::fromHsv(static_cast<int>(std::hash<std::string>{}(identifier) % 360), 200, 200);
    }

    std::vector<QSize> requestedSizes;

private:
    std::mutex mutex_;
    RequestID nextID_ = 0;
    std::set<RequestID> live_;
    std::vector<std::thread> threads_;
};

// Keeps a FIFO from hanging a test whose main thread must keep serving its event loop: when
// something still waits on the FIFO after the hang limit, the test fails and a writer is opened
// and closed on it until the watch ends, so that a blocked reader sees the end.
class FifoWatch {
public:
    explicit FifoWatch(fs::path fifo)
        : thread_([this, fifo = std::move(fifo)] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, kHangGuard, [&] { return done_; })) return;
              ADD_FAILURE() << "blocked on the FIFO " << fifo;
              while (!done_) {
                  lock.unlock();
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) ::close(fd);
                  lock.lock();
                  ended_.wait_for(lock, std::chrono::milliseconds(100), [&] { return done_; });
              }
          }) {}
    ~FifoWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

class WorkspaceTest : public WorkspaceFixture {
protected:
    std::unique_ptr<VessaPageModel> makeModel() {
        auto model = std::make_unique<VessaPageModel>(library, images);
        model->setHandOffInterval(0);
        return model;
    }

    // Runs the event loop until `condition` holds; the limit only stops a hang.
    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, static_cast<int>(kHangGuard.count()));
    }

    static bool waitForStage(VessaPageModel& model, VessaTaskStage stage) {
        return waitFor([&] { return model.currentTask() && model.currentTask()->stage == stage; });
    }

    TestPhotoImageManager images;
};

}  // namespace kestrune::testing
