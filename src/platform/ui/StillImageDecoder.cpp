#include "platform/ui/StillImageDecoder.hpp"

#include "platform/metadata/HeifItemBoxes.hpp"
#include "platform/metadata/ImageFrameSize.hpp"
#include "platform/metadata/MetadataFile.hpp"
#include "platform/ui/StillImageSource.hpp"

#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

namespace {

using Outcome = StillImageDecoder::Outcome;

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

bool reasonable(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    return width > 0 && height > 0 && width <= StillImageDecoder::kMaxDimension &&
           height <= StillImageDecoder::kMaxDimension && width * height <= maxPixels;
}

// The handle's picture with its rotation, mirroring and crop applied, as 8-bit RGBA (or RGBX).
QImage decodeHandle(const heif_image_handle* handle, std::int64_t maxPixels) {
    if (!reasonable(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle), maxPixels)) return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    // Ten-bit pictures come out as eight bits like the rest.
    if (options && options->version >= 2) options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    // Four bytes a pixel even without alpha: Qt scales RGBX as it is, where RGB would first be
    // converted into a second picture of the whole size.
    const heif_error error =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    HeifImage image(raw);
    if (error.code != heif_error_Ok || !image) return {};
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane || !reasonable(width, height, maxPixels) || stride < width * 4) return {};
    // The image keeps libheif's plane, and releases it with its last copy, instead of a copy of
    // its own of the whole picture.
    return QImage(
        plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888,
        [](void* decoded) { heif_image_release(static_cast<heif_image*>(decoded)); }, image.release());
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

// Where HEIF records end: the top-level boxes up to and with meta. Cameras write meta before the
// coded data; a file that puts more than this before its records' end is not read.
constexpr std::uint64_t kMostHeifHeadBytes = 16 * 1024 * 1024;

std::optional<std::uint64_t> heifHeadLength(const ByteSource& file) {
    std::uint64_t at = 0;
    std::array<std::uint8_t, 16> header{};
    while (file.contains(at, 8) && at < kMostHeifHeadBytes) {
        file.readInto(at, std::span(header).first(8));
        std::uint64_t size = bigEndian32(header.data());
        if (size == 1) {
            if (!file.contains(at, 16)) return std::nullopt;
            file.readInto(at, header);
            size = (std::uint64_t(bigEndian32(header.data() + 8)) << 32) | bigEndian32(header.data() + 12);
        } else if (size == 0) {
            size = file.size() - at;
        }
        if (size < 8 || !file.contains(at, size)) return std::nullopt;
        if (std::equal(header.begin() + 4, header.begin() + 8, "meta")) {
            if (at + size > kMostHeifHeadBytes) return std::nullopt;
            return at + size;
        }
        at += size;
    }
    return std::nullopt;
}

// libheif reads the file through this, where it asks: the head from memory (where unreadable
// references may have been renamed), the rest from the file.
struct HeifStream {
    const ByteSource& file;
    std::span<const std::uint8_t> head;
    std::uint64_t position = 0;

    static HeifStream& of(void* userdata) { return *static_cast<HeifStream*>(userdata); }

    static const heif_reader* reader() {
        static const heif_reader instance = {
            1,
            [](void* userdata) { return static_cast<std::int64_t>(of(userdata).position); },
            [](void* data, size_t size, void* userdata) {
                HeifStream& stream = of(userdata);
                if (!stream.file.contains(stream.position, size)) return 1;
                auto* into = static_cast<std::uint8_t*>(data);
                std::size_t done = 0;
                if (stream.position < stream.head.size()) {
                    done = static_cast<std::size_t>(std::min<std::uint64_t>(size, stream.head.size() - stream.position));
                    std::copy_n(stream.head.begin() + std::ptrdiff_t(stream.position), done, into);
                }
                try {
                    stream.file.readInto(stream.position + done, std::span(into + done, size - done));
                } catch (const MetadataReadError&) {
                    return 1;
                }
                stream.position += size;
                return 0;
            },
            [](std::int64_t position, void* userdata) {
                HeifStream& stream = of(userdata);
                if (position < 0 || std::uint64_t(position) > stream.file.size()) return 1;
                stream.position = std::uint64_t(position);
                return 0;
            },
            [](std::int64_t target, void* userdata) {
                return target >= 0 && std::uint64_t(target) <= of(userdata).file.size() ? heif_reader_grow_status_size_reached
                                                                                       : heif_reader_grow_status_size_beyond_eof;
            },
        };
        return &instance;
    }
};

Outcome decodeHeif(const ByteSource& file, QSize target, const std::function<void(const QImage&)>& deliver,
                   const std::function<bool()>& keepGoing, std::int64_t maxPixels) {
    useHeifLibrary();
    std::vector<std::uint8_t> head;
    try {
        const auto headLength = heifHeadLength(file);
        if (!headLength) return Outcome::undecodable;
        head = file.read(0, *headLength);
    } catch (const MetadataReadError&) {
        return Outcome::undecodable;
    }
    // Both outlive the context, which reads through them.
    HeifStream stream{file, head};
    std::vector<std::uint8_t> repaired;
    HeifContext context(heif_context_alloc());
    if (!context) return Outcome::undecodable;
    if (heif_context_read_from_reader(context.get(), HeifStream::reader(), &stream, nullptr).code != heif_error_Ok) {
        repaired = withoutUnreadableReferences(head);
        if (repaired.empty()) return Outcome::undecodable;
        stream.head = repaired;
        stream.position = 0;
        context.reset(heif_context_alloc());
        if (!context) return Outcome::undecodable;
        if (heif_context_read_from_reader(context.get(), HeifStream::reader(), &stream, nullptr).code != heif_error_Ok) {
            return Outcome::undecodable;
        }
    }
    // libheif sizes a grid's canvas and each tile by their own records, not by the size the
    // picture declares: every picture it would allocate is held to the limit before any decoding.
    const HeifItemBoxes boxes(repaired.empty() ? std::span<const std::uint8_t>(head) : repaired, &file);
    const auto limitFor = [&](heif_item_id item) {
        const auto sizes = boxes.decodedSizes(item);
        if (!sizes) return Outcome::undecodable;
        const bool within = std::all_of(sizes->begin(), sizes->end(), [&](const HeifItemBoxes::Size& size) {
            return reasonable(size.width, size.height, maxPixels);
        });
        return within ? Outcome::decoded : Outcome::tooLarge;
    };
    const auto withinLimit = [&](heif_item_id item) { return limitFor(item) == Outcome::decoded; };
    heif_item_id primaryID = 0;
    heif_image_handle* rawPrimary = nullptr;
    if (heif_context_get_primary_image_ID(context.get(), &primaryID).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &rawPrimary).code != heif_error_Ok) {
        return Outcome::undecodable;
    }
    const HeifHandle primary(rawPrimary);
    if (const Outcome limit = limitFor(primaryID); limit != Outcome::decoded) return limit;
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
            return Outcome::decoded;
        }
    }
    if (largest && keepGoing()) {
        const QImage quick = decodeHandle(largest.get(), maxPixels);
        if (!quick.isNull()) deliver(fitted(quick, target));
    }
    if (!keepGoing()) return Outcome::stopped;
    const QImage full = decodeHandle(primary.get(), maxPixels);
    if (full.isNull()) return Outcome::undecodable;
    if (!keepGoing()) return Outcome::stopped;
    deliver(fitted(full, target));
    return Outcome::decoded;
}

Outcome decodeWithQt(const ByteSource& file, QSize target, const std::function<void(const QImage&)>& deliver,
                     const std::function<bool()>& keepGoing, std::int64_t maxPixels) {
    // Decoders keep buffers for the whole picture whatever the scale they decode at (a progressive
    // JPEG its coefficients, a PNG its rows), and Qt's allocation limit sees only the scaled image:
    // the size the headers declare is held to the limit before any decoder runs.
    const auto declared = ImageFrameSize::read(file);
    if (!declared) return Outcome::undecodable;
    if (!reasonable(declared->width, declared->height, maxPixels)) return Outcome::tooLarge;
    StillImageSource source(file);
    if (source.format() == StillImageSource::Format::webp && file.size() > StillImageDecoder::kMaxWholeReadBytes) {
        return Outcome::tooLarge;
    }
    QImageReader& reader = source.reader();
    // The EXIF orientation is applied after any scaling, so the scaled size is the stored one.
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid()) {
        if (!reasonable(stored.width(), stored.height(), maxPixels)) return Outcome::tooLarge;
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize wanted = StillImageDecoder::fittedSize(shown, target);
        // JPEG decodes straight at a fraction of its size, which is most of the cost saved.
        if (wanted != shown) reader.setScaledSize(turned ? wanted.transposed() : wanted);
    }
    if (!keepGoing()) return Outcome::stopped;
    const QImage image = reader.read();
    if (image.isNull()) return Outcome::undecodable;
    if (!keepGoing()) return Outcome::stopped;
    deliver(fitted(image, target));
    return Outcome::decoded;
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

Outcome StillImageDecoder::decode(std::span<const std::uint8_t> bytes, QSize target,
                                  const std::function<void(const QImage&)>& deliver,
                                  const std::function<bool()>& keepGoing, std::int64_t maxPixels) {
    return decode(MemoryByteSource(bytes), target, deliver, keepGoing, maxPixels);
}

Outcome StillImageDecoder::decode(const ByteSource& file, QSize target, const std::function<void(const QImage&)>& deliver,
                                  const std::function<bool()>& keepGoing, std::int64_t maxPixels) {
    if (file.size() == 0) return Outcome::undecodable;
    if (!keepGoing()) return Outcome::stopped;
    std::array<std::uint8_t, 64> head{};
    const auto probe = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), head.size()));
    try {
        file.readInto(0, std::span(head).first(probe));
    } catch (const MetadataReadError&) {
        return Outcome::undecodable;
    }
    switch (StillImageSource::formatOf(std::span(head).first(probe))) {
        case StillImageSource::Format::heif: {
            const heif_filetype_result kind = heif_check_filetype(head.data(), static_cast<int>(probe));
            if (kind != heif_filetype_yes_supported && kind != heif_filetype_maybe) return Outcome::undecodable;
            return decodeHeif(file, target, deliver, keepGoing, maxPixels);
        }
        case StillImageSource::Format::jpeg:
        case StillImageSource::Format::png:
        case StillImageSource::Format::webp: return decodeWithQt(file, target, deliver, keepGoing, maxPixels);
        case StillImageSource::Format::none: break;
    }
    return Outcome::undecodable;
}

}  // namespace kestrune
