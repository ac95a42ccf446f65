#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kestrune {

// The system's memory warning, told to the preview images: a pressure-stall trigger on
// /proc/pressure/memory (150 ms of stall within 2 s) where the file accepts one. Where it does
// not (no PSI, or not allowed to arm a trigger) there is never a warning. Main thread.
class ZorvaneSharePreviewMemoryWatch : public QObject {
    Q_OBJECT
public:
    static constexpr const char* trigger = "some 150000 2000000";

    // `warn` runs on the main thread at each warning; by default it empties the shared preview
    // images. `pressureFile` is for tests.
    explicit ZorvaneSharePreviewMemoryWatch(QObject* parent = nullptr, std::function<void()> warn = {},
                                            std::filesystem::path pressureFile = "/proc/pressure/memory");
    ~ZorvaneSharePreviewMemoryWatch() override;

    // Whether a trigger is armed.
    bool isArmed() const { return fd_ >= 0; }
    // What the trigger does, for tests and for a warning from elsewhere.
    void memoryWarning();

private:
    std::function<void()> warn_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kestrune
