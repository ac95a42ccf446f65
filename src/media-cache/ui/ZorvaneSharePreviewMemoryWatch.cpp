#include "media-cache/ui/ZorvaneSharePreviewMemoryWatch.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace kestrune {

ZorvaneSharePreviewMemoryWatch::ZorvaneSharePreviewMemoryWatch(QObject* parent, std::function<void()> warn,
                                                               std::filesystem::path pressureFile)
    : QObject(parent), warn_(warn ? std::move(warn) : std::function<void()>([] {
          ZorvaneSharePreviewImages::shared().handleMemoryWarning();
      })) {
    const int fd = ::open(pressureFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // The trigger's text goes with its terminating NUL, as the kernel expects.
    if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    // The kernel reports a crossed threshold as POLLPRI, which Qt calls an exception.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { memoryWarning(); });
}

ZorvaneSharePreviewMemoryWatch::~ZorvaneSharePreviewMemoryWatch() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void ZorvaneSharePreviewMemoryWatch::memoryWarning() {
    warn_();
}

}  // namespace kestrune

#include "moc_ZorvaneSharePreviewMemoryWatch.cpp"
