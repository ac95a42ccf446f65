// Any bytes through the still decoder, as the window and the thumbnailer hand it pictures. It runs
// under a memory limit (scripts/fuzz.sh): a picture whose decoding takes far more than its limits
// allow fails the run as surely as a crash.
#include "platform/ui/StillImageDecoder.hpp"

#include <QImage>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt's readers log each damaged file they meet; printing those costs more than reading them.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QImage last;
    kestrune::StillImageDecoder::decode(
        std::span<const std::uint8_t>(data, size), QSize(256, 256), [&](const QImage& image) { last = image; },
        [] { return true; });
    return 0;
}
