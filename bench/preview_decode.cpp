// Decoding a 12 MP photo to a preview the way loads do (downsampled while decoding, orientation
// applied) against a full decode followed by a smooth scale. Prints the ratio of each over the
// full decode (goal: at most 0.15) beside the ratio of a bare decode at an eighth of the size,
// the least that libjpeg's reduced-scale decode of the photo costs; then a server-like 640 × 480
// thumbnail and a 2048-pixel preview as JPEG, WebP and PNG, which only JPEG decodes at a reduced
// scale.
//
// The photo is the real 4032 × 3024 iPhone JPEG among the shared fixtures; without them, a
// synthetic picture of the same size stands in (and the program says so).
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "support/BestOfRuns.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

using namespace kestrune;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Smooth shapes with grain, so that the encoders work about as hard as on a photo.
QImage photoLike(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int r = (x * 255 / size.width()) + grain(random);
            const int g = (y * 255 / size.height()) + grain(random);
            const int b = ((x + y) % 256) + grain(random);
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

Bytes encoded(const QImage& image, const char* format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return Bytes(buffer.data().begin(), buffer.data().end());
}

Bytes& photo() {
    static Bytes bytes = [] {
        std::ifstream file(KESTRUNE_SHARED_DIR "/fixtures/livephoto-real/oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg",
                           std::ios::binary);
        if (file) return Bytes(std::istreambuf_iterator<char>(file), {});
        std::printf("The shared fixtures are absent: a synthetic 4032 x 3024 JPEG stands in for the photo.\n");
        return encoded(photoLike(QSize(4032, 3024)), "JPEG");
    }();
    return bytes;
}

void decodeThumbnail(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ZorvaneSharePreviewImages::decodePreviewImage(photo(), std::nullopt));
}

void decodePresentation(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ZorvaneSharePreviewImages::decodePreviewImage(photo(), 768));
}

// The photo's bytes, not copied, for a reader to read from `buffer`.
void openPhoto(QBuffer& buffer) {
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(photo().data()),
                                           static_cast<qsizetype>(photo().size())));
    buffer.open(QIODevice::ReadOnly);
}

void fullDecodeAndScale(benchmark::State& state) {
    for (auto _ : state) {
        QBuffer buffer;
        openPhoto(buffer);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage full = reader.read();
        benchmark::DoNotOptimize(full.scaled(768, 768, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

// What libjpeg's reduced-scale decode of the photo costs by itself: exactly an eighth of its size,
// so that the reader neither scales nor turns the picture afterwards. Every scaled decode of this
// file pays at least this, its entropy decoding.
void eighthScaleDecode(benchmark::State& state) {
    for (auto _ : state) {
        QBuffer buffer;
        openPhoto(buffer);
        QImageReader reader(&buffer, "jpeg");
        const QSize stored = reader.size();
        reader.setScaledSize(QSize((stored.width() + 7) / 8, (stored.height() + 7) / 8));
        benchmark::DoNotOptimize(reader.read());
    }
}

void decodeSample(benchmark::State& state, const Bytes* bytes, std::optional<int> maxPixelSize) {
    for (auto _ : state) benchmark::DoNotOptimize(ZorvaneSharePreviewImages::decodePreviewImage(*bytes, maxPixelSize));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    static const QImage small = photoLike(QSize(640, 480));
    static const QImage large = photoLike(QSize(2048, 1536));
    static const Bytes thumbJPEG = encoded(small, "JPEG");
    static const Bytes largeJPEG = encoded(large, "JPEG");
    static const Bytes largeWebP = encoded(large, "WEBP");
    static const Bytes largePNG = encoded(large, "PNG");
    photo();

    benchmark::RegisterBenchmark("decode_12mp_thumbnail", decodeThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("decode_12mp_presentation", decodePresentation)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("decode_12mp_full_then_scale", fullDecodeAndScale)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("decode_12mp_eighth_scale_only", eighthScaleDecode)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("server_thumbnail_640x480_jpeg", decodeSample, &thumbJPEG, std::nullopt)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("preview_2048_jpeg", decodeSample, &largeJPEG, 768)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("preview_2048_webp", decodeSample, &largeWebP, 768)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("preview_2048_png", decodeSample, &largePNG, 768)->Unit(benchmark::kMillisecond)->UseRealTime();

    const auto seconds = bench::runInterleaved(argc, argv);
    const auto at = [&](const char* name) {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : found->second;
    };
    const double full = at("decode_12mp_full_then_scale");
    if (full > 0) {
        std::printf("thumbnail / full decode and scale:    %.3f (goal <= 0.15)\n", at("decode_12mp_thumbnail") / full);
        std::printf("presentation / full decode and scale: %.3f (goal <= 0.15)\n", at("decode_12mp_presentation") / full);
        std::printf("1/8-scale decode alone / full:        %.3f (what any scaled decode of this file costs at least)\n",
                    at("decode_12mp_eighth_scale_only") / full);
    }
    std::printf("%s\n", bench::loadAverageText().c_str());
    return 0;
}
