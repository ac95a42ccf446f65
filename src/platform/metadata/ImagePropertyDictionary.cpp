/*
 * Builds a nested property dictionary from an image's metadata. read and fromBytes let a source
 * through only if its leading bytes match a supported signature, then hand the exiv2 image and the
 * same bytes to fromImage. There the EXIF and IPTC data come from exiv2, while PNG chunks, the
 * frame size and the HEIF colour profile come from separate bounded readers. One Budget is shared
 * by the group builders in the order EXIF, PNG, IPTC, so a file with too many entries loses the
 * later ones. An exception while opening or reading turns the whole result into nullopt.
 */
#include "platform/metadata/ImagePropertyDictionary.hpp"

#include "platform/metadata/HeifPrimaryProperty.hpp"
#include "platform/metadata/IccProfileDescription.hpp"
#include "platform/metadata/ImageFrameSize.hpp"
#include "platform/metadata/MetadataFile.hpp"
#include "platform/metadata/Utf16Text.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "platform/metadata/Exiv2Support.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

using Value = ImagePropertyValue;
using Entries = ImagePropertyValue::Entries;

// What is left of the entry budget; every value and array element takes one.
class Budget {
public:
    // Once the budget is spent this keeps returning false without wrapping below zero, so it can
    // be used directly as a loop condition.
    bool take() {
        if (left_ == 0) return false;
        --left_;
        return true;
    }
    std::size_t left() const { return left_; }

private:
    std::size_t left_ = ImagePropertyDictionary::kMaxEntries;
};

// A text that starts with NUL becomes empty rather than absent, so its key still appears in the
// dictionary.
std::string untilNul(std::string text) {
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

bool isText(Exiv2::TypeId type) {
    return type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::date || type == Exiv2::time ||
           type == Exiv2::comment || type == Exiv2::xmpText;
}

// Types left out here and in isText, such as EXIF "undefined", reach the ByteData fallback of
// typedValue unless they are rationals or floats.
bool isInteger(Exiv2::TypeId type) {
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::tiffIfd:
        return true;
    default:
        return false;
    }
}

// Converts one element of a numeric value; nullopt means this element has no usable number, and
// the caller decides whether that drops the entry or just one array element.
std::optional<Value> component(const Exiv2::Value& value, long at) {
    const Exiv2::TypeId type = value.typeId();
    if (isInteger(type)) return Value{static_cast<std::int64_t>(value.toLong(at))};
    if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
        const Exiv2::Rational r = value.toRational(at);
        // EXIF writers use 0/0 for an unknown value, for instance in a lens specification.
        // Dividing would put an infinity or NaN into the dictionary, and a NaN would make a
        // dictionary unequal to itself.
        if (r.second == 0) return std::nullopt;
        return Value{static_cast<double>(r.first) / static_cast<double>(r.second)};
    }
    if (type == Exiv2::tiffFloat || type == Exiv2::tiffDouble) {
        const double number = value.toFloat(at);
        if (!std::isfinite(number)) return std::nullopt;
        return Value{number};
    }
    return std::nullopt;
}

// The typed value of one exiv2 datum; nullopt when nothing of it can be kept.
std::optional<Value> typedValue(const Exiv2::Value& value, Budget& budget) {
    const Exiv2::TypeId type = value.typeId();
    if (isText(type)) {
        if (!budget.take()) return std::nullopt;
        if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value)) {
            return Value{untilNul(comment->comment())};
        }
        return Value{untilNul(value.toString())};
    }
    if (isInteger(type) || type == Exiv2::unsignedRational || type == Exiv2::signedRational ||
        type == Exiv2::tiffFloat || type == Exiv2::tiffDouble) {
        const long count = value.count();
        // A single component is stored as a plain number; only several components make an array.
        if (count == 1) {
            if (!budget.take()) return std::nullopt;
            return component(value, 0);
        }
        if (count <= 0 || !budget.take()) return std::nullopt;
        Value::Array array;
        // The array itself has already taken one unit, so four rationals cost five. An element
        // that component rejects still costs its unit but leaves no gap, so later elements move
        // up. When the budget runs out, the elements gathered so far are kept.
        for (long i = 0; i < count && budget.take(); ++i) {
            if (auto element = component(value, i)) array.push_back(std::move(*element));
        }
        return Value{std::move(array)};
    }
    if (!budget.take()) return std::nullopt;
    return Value{Value::ByteData{static_cast<std::uint64_t>(value.size())}};
}

// Folds degrees, minutes and seconds into one number: 48/1, 30/1, 36/1 gives 48 + 30/60 + 36/3600
// = 48.51. The result carries no hemisphere sign; that stays in the separate reference entries
// such as "LatitudeRef".
std::optional<double> degrees(const Exiv2::Value& value) {
    if (value.count() != 3) return std::nullopt;
    double sum = 0;
    double scale = 1;
    for (long i = 0; i < 3; ++i) {
        const Exiv2::Rational r = value.toRational(i);
        if (r.second == 0) return std::nullopt;
        sum += static_cast<double>(r.first) / static_cast<double>(r.second) / scale;
        scale *= 60;
    }
    return sum;
}

// Formats three rationals as a clock time. Integer division drops fractions of a second, so 14/1,
// 5/1, 3599/100 becomes "14:05:35". A negative part or a zero denominator rejects the whole stamp.
std::optional<std::string> timeStamp(const Exiv2::Value& value) {
    if (value.count() != 3) return std::nullopt;
    std::array<long long, 3> parts{};
    for (long i = 0; i < 3; ++i) {
        const Exiv2::Rational r = value.toRational(i);
        if (r.second == 0 || r.first < 0 || r.second < 0) return std::nullopt;
        parts[static_cast<std::size_t>(i)] = r.first / r.second;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", parts[0], parts[1], parts[2]);
    return std::string(text);
}

// Lets callers treat integer and real values alike; texts, arrays, byte data and nested groups
// give nullopt.
std::optional<double> numberOf(const Value& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value.value)) return static_cast<double>(*integer);
    if (const auto* real = std::get_if<double>(&value.value)) return *real;
    return std::nullopt;
}

// Linear search in which the first of several equal keys wins. The pointer refers into the given
// entries and is valid only until that vector changes or goes away.
const Value* lookUp(const Entries& entries, std::string_view key) {
    for (const auto& [name, value] : entries) {
        if (name == key) return &value;
    }
    return nullptr;
}

// Drops an absent value together with its key, so the result of typedValue can be passed straight
// in. Equal keys are not merged.
void add(Entries& entries, std::string key, std::optional<Value> value) {
    if (value) entries.emplace_back(std::move(key), std::move(*value));
}

struct ExifGroups {
    Entries exif, exifAux, tiff, gps;
};

// Sorts exiv2's flat tag list into the dictionary's groups. Tags of any group other than Photo,
// Image and GPSInfo are passed over and cost no budget.
ExifGroups exifGroups(const Exiv2::ExifData& data, Budget& budget) {
    // Skipped before typedValue runs, so neither the pointers, whose offsets mean nothing outside
    // the file, nor the bulky embedded blocks use up budget.
    static const std::set<std::string> kPointers = {"ExifTag", "GPSTag", "SubIFDs", "InteroperabilityTag",
                                                    "XMLPacket", "InterColorProfile", "MakerNote"};
    static const std::map<std::string, std::string> kAux = {{"LensSpecification", "LensInfo"},
                                                            {"LensModel", "LensModel"},
                                                            {"LensSerialNumber", "LensSerialNumber"},
                                                            {"BodySerialNumber", "SerialNumber"},
                                                            {"CameraOwnerName", "OwnerName"}};
    ExifGroups groups;
    for (const auto& datum : data) {
        if (budget.left() == 0) break;
        const std::string group = datum.groupName();
        const std::string tag = datum.tagName();
        if (kPointers.count(tag) != 0) continue;
        if (group == "Photo") {
            // The tag goes into both groups and is charged twice: BodySerialNumber becomes
            // "SerialNumber" in exifAux and also stays in exif under its own name.
            if (const auto aux = kAux.find(tag); aux != kAux.end()) {
                add(groups.exifAux, aux->second, typedValue(datum.value(), budget));
            }
            add(groups.exif, tag, typedValue(datum.value(), budget));
        } else if (group == "Image") {
            add(groups.tiff, tag, typedValue(datum.value(), budget));
        } else if (group == "GPSInfo") {
            // rfind with position 0 tests only for the prefix, so "GPSTimeStamp" becomes
            // "TimeStamp" and a tag without the prefix keeps its name.
            const std::string key = tag.rfind("GPS", 0) == 0 ? tag.substr(3) : tag;
            std::optional<Value> value;
            // An angle or time that cannot be converted leaves its key out instead of falling back
            // to the raw rationals. Budget is taken only after a successful conversion.
            if (key == "Latitude" || key == "Longitude" || key == "DestLatitude" || key == "DestLongitude") {
                if (auto angle = degrees(datum.value()); angle && budget.take()) value = Value{*angle};
            } else if (key == "TimeStamp") {
                if (auto text = timeStamp(datum.value()); text && budget.take()) value = Value{*text};
            } else {
                value = typedValue(datum.value(), budget);
            }
            add(groups.gps, key, std::move(value));
        }
    }
    return groups;
}

Entries iptcGroup(const Exiv2::IptcData& data, Budget& budget) {
    Entries group;
    for (const auto& datum : data) {
        // The record test stands before take, so datasets of other records cost nothing.
        if (datum.recordName() != "Application2" || !budget.take()) continue;
        std::string text = untilNul(datum.toString());
        const std::string tag = datum.tagName();
        // A tag's value grows with its repeats: the first "Keywords" is stored as a text, the
        // second turns it into an array of two, and further ones are appended. The entry keeps the
        // position of its first occurrence.
        auto existing = std::find_if(group.begin(), group.end(), [&](const auto& entry) { return entry.first == tag; });
        if (existing == group.end()) {
            group.emplace_back(tag, Value{std::move(text)});
        } else if (auto* array = std::get_if<Value::Array>(&existing->second.value)) {
            array->push_back(Value{std::move(text)});
        } else {
            // The stored text moves into the new array before that array replaces it. Wrapping
            // costs no unit of its own; only the datasets are counted.
            Value::Array values{std::move(existing->second), Value{std::move(text)}};
            existing->second = Value{std::move(values)};
        }
    }
    return group;
}

// --- PNG chunks, which exiv2 does not hand out ---

constexpr std::uint64_t kMaxPngTextBytes = 64 * 1024;
// Chunks of unknown type use no budget, and an empty one takes only 12 bytes, so this limit is
// what bounds the walk through a large file full of them.
constexpr std::size_t kMaxPngChunks = 100000;

// Each byte is widened to an unsigned type before the shift, since a plain byte promotes to int
// and a high top byte would not fit after shifting by 24.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Latin-1 byte values equal their Unicode code points, so each can go to appendUtf8 as it is: 0xE9
// stands for U+00E9.
std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t c : bytes) appendUtf8(out, c);
    return out;
}

// Only group ends up under "{PNG}"; fromImage lifts the other fields to the top level.
struct PngFacts {
    Entries group;
    std::optional<std::string> colorModel;
    std::optional<std::int64_t> depth;
    std::optional<double> dpiWidth, dpiHeight;
};

// Both chunk types start with a keyword that ends at the first NUL. Without that NUL, or with an
// empty keyword, there is no key to store under and the chunk is ignored.
void readPngText(std::string_view type, std::span<const std::uint8_t> data, Entries& group, Budget& budget) {
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data.data(), 0, data.size()));
    if (nul == nullptr || nul == data.data()) return;
    std::string keyword = latin1ToUtf8(data.first(static_cast<std::size_t>(nul - data.data())));
    auto rest = data.subspan(static_cast<std::size_t>(nul - data.data()) + 1);
    std::string text;
    if (type == "tEXt") {
        text = latin1ToUtf8(rest);
    } else {
        // iTXt: compression flag and method, language tag, translated keyword, then UTF-8 text.
        if (rest.size() < 2 || rest[0] != 0) return;
        rest = rest.subspan(2);
        // Two NUL-terminated fields are stepped over, either of which may be empty. If a
        // terminator is absent, the start of the text is unknown and the chunk is dropped.
        for (int field = 0; field < 2; ++field) {
            const auto* end = static_cast<const std::uint8_t*>(std::memchr(rest.data(), 0, rest.size()));
            if (end == nullptr) return;
            rest = rest.subspan(static_cast<std::size_t>(end - rest.data()) + 1);
        }
        text.assign(rest.begin(), rest.end());
    }
    if (budget.take()) group.emplace_back(std::move(keyword), Value{untilNul(std::move(text))});
}

// Returns empty facts for anything without the PNG signature, so fromImage can call it for every
// format.
PngFacts pngFacts(const ByteSource& source, Budget& budget) {
    PngFacts facts;
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::array<std::uint8_t, 8> head{};
    if (!source.contains(0, 8)) return facts;
    source.readInto(0, head);
    if (std::memcmp(head.data(), kSignature, 8) != 0) return facts;
    std::uint64_t at = 8;
    for (std::size_t chunks = 0; chunks < kMaxPngChunks && source.contains(at, 8) && budget.left() > 0; ++chunks) {
        source.readInto(at, head);
        const std::uint64_t length = be32(head.data());
        const std::string type(reinterpret_cast<const char*>(head.data() + 4), 4);
        const std::uint64_t dataAt = at + 8;
        // A chunk that claims more bytes than the source has ends the walk, and the facts found
        // before it are kept.
        if (!source.contains(dataAt, length)) break;
        if (type == "IHDR" && length >= 13) {
            const auto data = source.read(dataAt, 13);
            facts.depth = data[8];
            const std::uint8_t colorType = data[9];
            // Colour types 0 and 4 are grey without and with alpha; the others, palette images
            // included, count as "RGB".
            facts.colorModel = (colorType == 0 || colorType == 4) ? "Gray" : "RGB";
            if (budget.take()) facts.group.emplace_back("InterlaceType", Value{static_cast<std::int64_t>(data[12])});
        } else if (type == "gAMA" && length == 4) {
            const auto data = source.read(dataAt, 4);
            if (budget.take()) facts.group.emplace_back("Gamma", Value{be32(data.data()) / 100000.0});
        } else if (type == "sRGB" && length == 1) {
            const auto data = source.read(dataAt, 1);
            if (budget.take()) facts.group.emplace_back("sRGBIntent", Value{static_cast<std::int64_t>(data[0])});
        } else if (type == "pHYs" && length == 9) {
            const auto data = source.read(dataAt, 9);
            // Unit 1 means pixels per metre. Otherwise the two numbers give only an aspect ratio,
            // from which no DPI can be derived.
            if (data[8] == 1) {
                const std::uint32_t x = be32(data.data()), y = be32(data.data() + 4);
                // An inch is 0.0254 m, so 2835 pixels per metre gives 72.009 DPI.
                facts.dpiWidth = x * 0.0254;
                facts.dpiHeight = y * 0.0254;
                if (budget.take()) facts.group.emplace_back("XPixelsPerMeter", Value{static_cast<std::int64_t>(x)});
                if (budget.take()) facts.group.emplace_back("YPixelsPerMeter", Value{static_cast<std::int64_t>(y)});
            }
        } else if (type == "tEXt" || type == "iTXt") {
            // Only the beginning of an oversized text is loaded, while the step to the next chunk
            // below still uses the full length.
            const auto data = source.read(dataAt, std::min(length, kMaxPngTextBytes));
            readPngText(type, data, facts.group, budget);
        } else if (type == "IEND") {
            break;
        }
        // The extra 4 bytes are the chunk's CRC, which is not compared. An IHDR at 8 has its data
        // at 16 and 13 bytes of it, so the next chunk starts at 33.
        at = dataAt + length + 4;
    }
    return facts;
}

// The formats whose pictures the library holds. exiv2 knows many more (raw camera formats,
// PostScript, …); their parsers are never handed outside bytes here.
bool isSupportedFormat(const ByteSource& source) {
    using namespace std::string_view_literals;
    // The longest signature reaches byte 12 ("WEBP" at offset 8), so shorter input counts as
    // unsupported.
    std::array<std::uint8_t, 12> head{};
    if (!source.contains(0, head.size())) return false;
    source.readInto(0, head);
    const auto starts = [&](std::string_view signature, std::size_t at = 0) {
        return std::memcmp(head.data() + at, signature.data(), signature.size()) == 0;
    };
    // The sv suffix keeps the NUL inside the TIFF signatures; converted from a plain literal they
    // would end there and be matched by three bytes or fewer. "ftyp" is tested at 4 because a box
    // starts with its size.
    return (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) || starts("\x89PNG\r\n\x1a\n"sv) ||
           starts("ftyp"sv, 4) || starts("II*\0"sv) || starts("MM\0*"sv) || (starts("RIFF"sv) && starts("WEBP"sv, 8));
}

// The primary picture's ICC profile description. exiv2 keeps the last `colr` box of a HEIF file,
// which in a photo with a gain map belongs to the map; the primary item's own box is looked up.
std::optional<std::string> profileName(Exiv2::Image& image, const ByteSource& source) {
    // No range check is needed here, as isSupportedFormat has already required 12 bytes.
    std::array<std::uint8_t, 8> head{};
    source.readInto(0, head);
    if (std::memcmp(head.data() + 4, "ftyp", 4) == 0) {
        const auto colr = heifPrimaryItemProperty(source, "colr");
        if (!colr || colr->size() < 4) return std::nullopt;
        // A `colr` box starts with a four-letter kind, and only these two are followed by an ICC
        // profile. Other kinds, such as "nclx", give no name, with no fallback to exiv2's profile.
        if (std::memcmp(colr->data(), "prof", 4) != 0 && std::memcmp(colr->data(), "rICC", 4) != 0) return std::nullopt;
        return iccProfileDescription(std::span<const std::uint8_t>(*colr).subspan(4));
    }
    const Exiv2::DataBuf* profile = image.iccProfile();
    if (!profile || !profile->pData_ || profile->size_ <= 0) return std::nullopt;
    return iccProfileDescription(std::span<const std::uint8_t>(profile->pData_, static_cast<std::size_t>(profile->size_)));
}

std::optional<ImagePropertyDictionary> fromImage(Exiv2::Image& image, const ByteSource& source) {
    // This has to come before the data getters, because opening an image does not yet load its
    // metadata. Exceptions from here go up to read or fromBytes.
    image.readMetadata();
    Budget budget;
    ImagePropertyDictionary dictionary;
    Entries& top = dictionary.properties;
    const ExifGroups exif = exifGroups(image.exifData(), budget);
    const PngFacts png = pngFacts(source, budget);

    std::optional<ImageFrameSize> size;
    // A failed size read must not cost the other properties, so it only leads to exiv2's own size
    // below.
    try {
        size = ImageFrameSize::read(source);
    } catch (const MetadataReadError&) {
    }
    if (size) {
        top.emplace_back("PixelWidth", Value{static_cast<std::int64_t>(size->width)});
        top.emplace_back("PixelHeight", Value{static_cast<std::int64_t>(size->height)});
    } else if (image.pixelWidth() > 0 && image.pixelHeight() > 0) {
        top.emplace_back("PixelWidth", Value{static_cast<std::int64_t>(image.pixelWidth())});
        top.emplace_back("PixelHeight", Value{static_cast<std::int64_t>(image.pixelHeight())});
    }
    if (const Value* orientation = lookUp(exif.tiff, "Orientation")) top.emplace_back("Orientation", *orientation);
    {
        const Value* unit = lookUp(exif.tiff, "ResolutionUnit");
        // An absent unit means inches, the TIFF default, and 3 means centimetres: 118 per
        // centimetre becomes 118 × 2.54 = 299.72 DPI. Unit 1 names no physical length, so the IFD0
        // resolution is then passed over and pHYs gets its turn.
        const std::optional<double> unitNumber = unit ? numberOf(*unit) : std::nullopt;
        const double perInch = unitNumber == 3.0 ? 2.54 : 1.0;
        const bool inchesOrCentimetres = !unitNumber || *unitNumber == 2.0 || *unitNumber == 3.0;
        const Value* x = lookUp(exif.tiff, "XResolution");
        const Value* y = lookUp(exif.tiff, "YResolution");
        if (inchesOrCentimetres && x && y && numberOf(*x) && numberOf(*y)) {
            top.emplace_back("DPIWidth", Value{*numberOf(*x) * perInch});
            top.emplace_back("DPIHeight", Value{*numberOf(*y) * perInch});
        } else if (png.dpiWidth && png.dpiHeight) {
            top.emplace_back("DPIWidth", Value{*png.dpiWidth});
            top.emplace_back("DPIHeight", Value{*png.dpiHeight});
        }
    }
    if (png.colorModel) top.emplace_back("ColorModel", Value{*png.colorModel});
    if (auto name = profileName(image, source)) top.emplace_back("ProfileName", Value{std::move(*name)});
    if (png.depth) top.emplace_back("Depth", Value{*png.depth});

    const auto group = [&](const char* key, Entries entries) {
        if (!entries.empty()) top.emplace_back(key, Value{std::move(entries)});
    };
    group("{Exif}", exif.exif);
    group("{ExifAux}", exif.exifAux);
    group("{TIFF}", exif.tiff);
    group("{GPS}", exif.gps);
    group("{IPTC}", iptcGroup(image.iptcData(), budget));
    group("{PNG}", png.group);
    return dictionary;
}

}  // namespace

// Written out: clang 14 fails on the variant's own comparison of this recursive type.
bool ImagePropertyValue::operator==(const ImagePropertyValue& other) const {
    // Must stay ahead of the visit, since std::get throws when the other variant holds a different
    // type. Arrays and nested entries come back to this operator for each element, and doubles are
    // compared exactly.
    if (value.index() != other.value.index()) return false;
    return std::visit(
        [&](const auto& mine) { return mine == std::get<std::decay_t<decltype(mine)>>(other.value); }, value);
}

// Searches the top level only; a tag inside a group needs a further search in that group's
// Entries.
const ImagePropertyValue* ImagePropertyDictionary::find(std::string_view key) const { return lookUp(properties, key); }

std::optional<ImagePropertyDictionary> ImagePropertyDictionary::read(const fs::path& path) {
    prepareExiv2();
    try {
        const MetadataFile file(path);
        // Tested through the bounded reader before exiv2 opens the same path for itself.
        if (!isSupportedFormat(file)) return std::nullopt;
        auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new CountingFileIo(file.path().string())));
        if (!image.get()) return std::nullopt;
        return fromImage(*image, file);
    } catch (...) {
        return std::nullopt;
    }
}

// Both the source and the exiv2 image work on the caller's bytes, which must stay alive during the
// call. The returned dictionary owns its texts and does not refer to them.
std::optional<ImagePropertyDictionary> ImagePropertyDictionary::fromBytes(std::span<const std::uint8_t> bytes) {
    prepareExiv2();
    try {
        const MemoryByteSource source(bytes);
        if (!isSupportedFormat(source)) return std::nullopt;
        auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (!image.get()) return std::nullopt;
        return fromImage(*image, source);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kestrune

#pragma GCC diagnostic pop
