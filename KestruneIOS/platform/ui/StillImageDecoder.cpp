#include "platform/ui/StillImageDecoder.hpp"

#include "platform/metadata/HeifItemBoxes.hpp"
#include "platform/ui/StillImageSource.hpp"

#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kestrune {

namespace {

// libheif wants its plugins loaded once per process and released at its end.
struct HeifLibrary {
    HeifLibrary() { heif_init(nullptr); }
    ~HeifLibrary() { heif_deinit(); }
    HeifLibrary(const HeifLibrary&) = delete;
    HeifLibrary& operator=(const HeifLibrary&) = delete;
};

void useHeifLibrary() { static HeifLibrary library; }

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using HeifContext = std::unique_ptr<heif_context, ContextFree>;
using HeifHandle = std::unique_ptr<heif_image_handle, HandleRelease>;
using HeifImage = std::unique_ptr<heif_image, ImageRelease>;

// Painting wants one of these two; converting here keeps that work off the main thread too.
QImage forPainting(QImage image) {
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QImage fitted(const QImage& image, QSize target) {
    const QSize size = StillImageDecoder::fittedSize(image.size(), target);
    if (size == image.size()) return forPainting(image);
    return forPainting(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

bool reasonable(std::int64_t width, std::int64_t height, std::int64_t maxPixels, bool decodedWhole = true) {
    return width > 0 && height > 0 && width <= StillImageDecoder::kMaxDimension &&
           height <= StillImageDecoder::kMaxDimension && (!decodedWhole || width * height <= maxPixels);
}

// The handle's picture with its rotation, mirroring and crop applied, as 8-bit RGB(A).
QImage decodeHandle(const heif_image_handle* handle, std::int64_t maxPixels) {
    if (!reasonable(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle), maxPixels)) return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    // Ten-bit pictures come out as eight bits like the rest.
    if (options && options->version >= 2) options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    const heif_error error = heif_decode_image(handle, &raw, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                               options.get());
    HeifImage image(raw);
    if (error.code != heif_error_Ok || !image) return {};
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || !reasonable(width, height, maxPixels) || stride < width * (alpha ? 4 : 3)) return {};
    // The wrapper borrows libheif's plane; copy() makes the image its own before the plane goes.
    const QImage borrowed(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return borrowed.copy();
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

// The payload [start, end) of the first box of `type` among the boxes in [from, to); false when
// there is none or a box's size runs outside the range.
bool findBox(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to, const char (&type)[5],
             std::size_t& start, std::size_t& end) {
    std::size_t at = from;
    while (to - at >= 8) {
        std::uint64_t size = bigEndian32(&bytes[at]);
        std::size_t header = 8;
        if (size == 1) {
            if (to - at < 16) return false;
            size = (std::uint64_t(bigEndian32(&bytes[at + 8])) << 32) | bigEndian32(&bytes[at + 12]);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at) return false;
        if (std::equal(type, type + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            start = at + header;
            end = at + static_cast<std::size_t>(size);
            return true;
        }
        at += static_cast<std::size_t>(size);
    }
    return false;
}

// Current phone cameras link their gain map to two images and their metadata to items this
// libheif does not know as images, and libheif 1.15 then refuses the whole file. Neither link is
// needed to show the picture: a copy with them renamed to a reference type nobody reads is read
// instead. Renaming keeps every size and offset of the file as it is.
std::vector<std::uint8_t> withoutUnreadableReferences(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    std::size_t metaStart = 0, metaEnd = 0, irefStart = 0, irefEnd = 0;
    // meta and iref carry a version and flags before their children.
    if (!findBox(copy, 0, copy.size(), "meta", metaStart, metaEnd) || metaEnd - metaStart < 4 ||
        !findBox(copy, metaStart + 4, metaEnd, "iref", irefStart, irefEnd) || irefEnd - irefStart < 4) {
        return {};
    }
    const std::size_t idBytes = copy[irefStart] == 0 ? 2 : 4;
    bool changed = false;
    for (std::size_t at = irefStart + 4; irefEnd - at >= 8;) {
        const std::uint32_t size = bigEndian32(&copy[at]);
        if (size < 8 + idBytes + 2 || size > irefEnd - at) break;
        const std::size_t countAt = at + 8 + idBytes;
        const unsigned count = (unsigned(copy[countAt]) << 8) | copy[countAt + 1];
        const auto type = std::span(copy).subspan(at + 4, 4);
        const bool metadata = std::equal(type.begin(), type.end(), "cdsc");
        const bool sharedAuxiliary = std::equal(type.begin(), type.end(), "auxl") && count != 1;
        if (metadata || sharedAuxiliary) {
            std::copy_n("kskp", 4, type.begin());
            changed = true;
        }
        at += size;
    }
    if (!changed) return {};
    return copy;
}

bool readHeif(heif_context* context, std::span<const std::uint8_t> bytes) {
    return heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code ==
           heif_error_Ok;
}

bool decodeHeif(std::span<const std::uint8_t> bytes, QSize target, const std::function<void(const QImage&)>& deliver,
                const std::function<bool()>& keepGoing, std::int64_t maxPixels) {
    useHeifLibrary();
    // Outlives the context, which reads from it without a copy of its own.
    std::vector<std::uint8_t> repaired;
    HeifContext context(heif_context_alloc());
    if (!context) return false;
    if (!readHeif(context.get(), bytes)) {
        repaired = withoutUnreadableReferences(bytes);
        if (repaired.empty()) return false;
        context.reset(heif_context_alloc());
        if (!context) return false;
        if (!readHeif(context.get(), repaired)) return false;
    }
    // libheif sizes a grid's canvas and each tile by their own records, not by the size the
    // picture declares: every picture it would allocate is held to the limit before any decoding.
    const HeifItemBoxes boxes(repaired.empty() ? bytes : std::span<const std::uint8_t>(repaired));
    const auto withinLimit = [&](heif_item_id item) {
        const auto sizes = boxes.decodedSizes(item);
        return sizes && std::all_of(sizes->begin(), sizes->end(), [&](const HeifItemBoxes::Size& size) {
                   return reasonable(size.width, size.height, maxPixels);
               });
    };
    heif_item_id primaryID = 0;
    heif_image_handle* rawPrimary = nullptr;
    if (heif_context_get_primary_image_ID(context.get(), &primaryID).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &rawPrimary).code != heif_error_Ok) {
        return false;
    }
    const HeifHandle primary(rawPrimary);
    if (!withinLimit(primaryID)) return false;
    const QSize whole(heif_image_handle_get_width(primary.get()), heif_image_handle_get_height(primary.get()));
    const QSize wanted = StillImageDecoder::fittedSize(whole, target);

    // Cameras store a small rendering beside the picture; decoding it costs a fraction. The
    // smallest one that covers the wanted size serves alone; otherwise the largest goes first.
    HeifHandle enough;
    HeifHandle largest;
    const auto area = [](const HeifHandle& h) {
        return std::int64_t(heif_image_handle_get_width(h.get())) * heif_image_handle_get_height(h.get());
    };
    const int count = heif_image_handle_get_number_of_thumbnails(primary.get());
    if (count > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
        const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
        for (int i = 0; i < listed; ++i) {
            heif_image_handle* raw = nullptr;
            if (heif_image_handle_get_thumbnail(primary.get(), ids[static_cast<std::size_t>(i)], &raw).code !=
                heif_error_Ok) {
                continue;
            }
            HeifHandle candidate(raw);
            // A "thumbnail" larger than its picture is no rendering of it, only a cost.
            if (heif_image_handle_get_width(raw) > whole.width() || heif_image_handle_get_height(raw) > whole.height() ||
                !withinLimit(ids[static_cast<std::size_t>(i)])) {
                continue;
            }
            if (heif_image_handle_get_width(raw) >= wanted.width() &&
                heif_image_handle_get_height(raw) >= wanted.height()) {
                if (!enough || area(candidate) < area(enough)) enough = std::move(candidate);
            } else if (!largest || area(candidate) > area(largest)) {
                largest = std::move(candidate);
            }
        }
    }
    if (enough && keepGoing()) {
        const QImage small = decodeHandle(enough.get(), maxPixels);
        if (!small.isNull() && small.width() >= wanted.width() && small.height() >= wanted.height()) {
            // A thumbnail's own size is rounded; the picture's shape is the one to keep.
            deliver(small.size() == wanted ? forPainting(small)
                                           : forPainting(small.scaled(wanted, Qt::IgnoreAspectRatio,
                                                                      Qt::SmoothTransformation)));
            return true;
        }
    }
    if (largest && keepGoing()) {
        const QImage quick = decodeHandle(largest.get(), maxPixels);
        if (!quick.isNull()) deliver(fitted(quick, target));
    }
    if (!keepGoing()) return false;
    const QImage full = decodeHandle(primary.get(), maxPixels);
    if (full.isNull() || !keepGoing()) return false;
    deliver(fitted(full, target));
    return true;
}

bool decodeWithQt(StillImageSource& source, QSize target, const std::function<void(const QImage&)>& deliver,
                  const std::function<bool()>& keepGoing, std::int64_t maxPixels) {
    QImageReader& reader = source.reader();
    // The EXIF orientation is applied after any scaling, so the scaled size is the stored one.
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid()) {
        if (!reasonable(stored.width(), stored.height(), maxPixels, !reader.supportsOption(QImageIOHandler::ScaledSize))) {
            return false;
        }
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize wanted = StillImageDecoder::fittedSize(shown, target);
        // JPEG decodes straight at a fraction of its size, which is most of the cost saved.
        if (wanted != shown) reader.setScaledSize(turned ? wanted.transposed() : wanted);
    }
    if (!keepGoing()) return false;
    const QImage image = reader.read();
    if (image.isNull() || !keepGoing()) return false;
    deliver(fitted(image, target));
    return true;
}

}  // namespace

QSize StillImageDecoder::fittedSize(QSize source, QSize target) {
    if (source.isEmpty()) return source;
    if (target.width() <= 0 || target.height() <= 0) return source;
    if (source.width() <= target.width() && source.height() <= target.height()) return source;
    const double scale = std::min(double(target.width()) / source.width(), double(target.height()) / source.height());
    const int width = std::clamp(int(std::lround(source.width() * scale)), 1, target.width());
    const int height = std::clamp(int(std::lround(source.height() * scale)), 1, target.height());
    return QSize(width, height);
}

bool StillImageDecoder::decode(std::span<const std::uint8_t> bytes, QSize target,
                               const std::function<void(const QImage&)>& deliver,
                               const std::function<bool()>& keepGoing, std::int64_t maxPixels) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) || !keepGoing()) {
        return false;
    }
    StillImageSource source(bytes);
    switch (source.format()) {
        case StillImageSource::Format::heif: {
            const int probe = static_cast<int>(std::min<std::size_t>(bytes.size(), 64));
            const heif_filetype_result kind = heif_check_filetype(bytes.data(), probe);
            if (kind != heif_filetype_yes_supported && kind != heif_filetype_maybe) return false;
            return decodeHeif(bytes, target, deliver, keepGoing, maxPixels);
        }
        case StillImageSource::Format::jpeg:
        case StillImageSource::Format::png:
        case StillImageSource::Format::webp: return decodeWithQt(source, target, deliver, keepGoing, maxPixels);
        case StillImageSource::Format::none: break;
    }
    return false;
}

}  // namespace kestrune
