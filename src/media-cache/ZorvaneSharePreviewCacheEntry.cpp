#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"

#include <plist/plist.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace kestrune {

namespace {

// Property-list dates count from 2001-01-01T00:00:00Z.
constexpr double kSeconds1970To2001 = 978307200.0;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

std::optional<std::pair<std::int32_t, std::int32_t>> plistDate(Date date) {
    const double since2001 = date.secondsSince1970 - kSeconds1970To2001;
    if (!std::isfinite(since2001)) return std::nullopt;
    const double whole = std::floor(since2001);
    if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    auto micros = static_cast<std::int32_t>(std::llround((since2001 - whole) * 1e6));
    auto seconds = static_cast<std::int64_t>(whole);
    if (micros >= 1000000) {
        micros -= 1000000;
        seconds += 1;
        if (seconds > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return std::pair{static_cast<std::int32_t>(seconds), micros};
}

// ---- Reading ----
// Entries are read by a parser of our own rather than libplist's, which copies every data object
// into a node of its own: a hit would then hold the preview three times on its way out. It
// accepts what libplist accepts for the fields it reads, and reads nothing else.

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) value = value << 8 | byte;
    return value;
}

// Object kinds: the high half of an object's marker byte.
enum Kind : std::uint8_t { kDate = 0x3, kData = 0x4, kAscii = 0x5, kUtf16 = 0x6, kDictionary = 0xD };

struct Object {
    std::uint8_t kind = 0;
    // The marker's low half, or the count that follows it: bytes, characters or entries.
    std::uint64_t count = 0;
    // Where the content starts.
    std::uint64_t start = 0;
};

// A binary property list ("bplist00"): a header, the objects, a table of their offsets and a
// trailer of 32 bytes that says where the table is, how wide its numbers are and which object
// is the root.
class BinaryPropertyList {
public:
    explicit BinaryPropertyList(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool open() {
        std::array<std::uint8_t, 8> header{};
        std::array<std::uint8_t, 32> trailer{};
        const std::uint64_t size = bytes_.size();
        if (size < header.size() + trailer.size() || !copy(0, header) ||
            !std::equal(header.begin(), header.end(), "bplist00") || !copy(size - trailer.size(), trailer)) {
            return false;
        }
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        objects_ = bigEndian(std::span(trailer).subspan(8, 8));
        root_ = bigEndian(std::span(trailer).subspan(16, 8));
        table_ = bigEndian(std::span(trailer).subspan(24, 8));
        const std::uint64_t tableEnd = size - trailer.size();
        return objects_ > 0 && offsetSize_ >= 1 && offsetSize_ <= 8 && referenceSize_ >= 1 && referenceSize_ <= 8 &&
               root_ < objects_ && table_ >= header.size() && table_ < tableEnd &&
               objects_ <= (tableEnd - table_) / offsetSize_;
    }

    std::uint64_t root() const { return root_; }

    std::optional<Object> object(std::uint64_t index) {
        if (index >= objects_) return std::nullopt;
        std::array<std::uint8_t, 8> number{};
        if (!copy(table_ + index * offsetSize_, std::span(number).first(offsetSize_))) return std::nullopt;
        const std::uint64_t at = bigEndian(std::span(number).first(offsetSize_));
        std::uint8_t marker = 0;
        if (at < 8 || at >= table_ || !copy(at, std::span(&marker, 1))) return std::nullopt;
        Object object{static_cast<std::uint8_t>(marker >> 4), static_cast<std::uint64_t>(marker & 0x0F), at + 1};
        const bool counted = object.kind == kData || object.kind == kAscii || object.kind == kUtf16 ||
                             object.kind == 0xA || object.kind == 0xC || object.kind == kDictionary;
        if (counted && object.count == 0x0F) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            std::uint8_t countMarker = 0;
            if (object.start >= table_ || !copy(object.start, std::span(&countMarker, 1)) ||
                countMarker >> 4 != 0x1 || (countMarker & 0x0F) > 3) {
                return std::nullopt;
            }
            const std::size_t width = std::size_t{1} << (countMarker & 0x0F);
            if (table_ - object.start - 1 < width || !copy(object.start + 1, std::span(number).first(width))) {
                return std::nullopt;
            }
            object.count = bigEndian(std::span(number).first(width));
            object.start += 1 + width;
        }
        // Only the kinds libplist knows, and their content must end before the offset table.
        const auto times = [](std::uint64_t count, std::uint64_t width) {
            return count > kMaxCount / width ? kMaxCount : count * width;
        };
        std::uint64_t length = 0;
        switch (object.kind) {
            case 0x0:  // null, false, true
                if (object.count != 0 && object.count != 8 && object.count != 9) return std::nullopt;
                break;
            case 0x1:  // integer
                if (object.count > 4) return std::nullopt;
                length = std::uint64_t{1} << object.count;
                break;
            case 0x2:  // real
            case kDate:
                if (object.count != 3 && (object.kind == kDate || object.count != 2)) return std::nullopt;
                length = std::uint64_t{1} << object.count;
                break;
            case kData:
            case kAscii: length = object.count; break;
            case kUtf16: length = times(object.count, 2); break;
            case 0x8: length = object.count + 1; break;  // identifier
            case 0xA:  // array and set
            case 0xC: length = times(object.count, referenceSize_); break;
            case kDictionary: length = times(object.count, 2 * std::uint64_t{referenceSize_}); break;
            default: return std::nullopt;
        }
        if (object.start > table_ || length > table_ - object.start) return std::nullopt;
        return object;
    }

    // The text of a string object, as libplist gives it: an ASCII string up to its first NUL, a
    // UTF-16 one whole, with every unit beyond ASCII standing as 0x80 (it cannot be a name of ours).
    std::optional<std::string> text(const Object& object) {
        if (object.kind == kAscii) {
            std::string value(static_cast<std::size_t>(object.count), '\0');
            if (!copy(object.start, std::span(reinterpret_cast<std::uint8_t*>(value.data()), value.size()))) {
                return std::nullopt;
            }
            value.resize(std::strlen(value.c_str()));
            return value;
        }
        // libplist refuses an empty UTF-16 string.
        if (object.kind != kUtf16 || object.count == 0) return std::nullopt;
        std::vector<std::uint8_t> units(static_cast<std::size_t>(object.count) * 2);
        if (!copy(object.start, units)) return std::nullopt;
        std::string value;
        value.reserve(static_cast<std::size_t>(object.count));
        for (std::size_t i = 0; i < units.size(); i += 2) {
            const unsigned unit = unsigned(units[i]) << 8 | units[i + 1];
            value.push_back(static_cast<char>(unit < 0x80 ? unit : 0x80));
        }
        return value;
    }

    // A date object's seconds since 2001.
    std::optional<double> date(const Object& object) {
        std::array<std::uint8_t, 8> bits{};
        if (object.kind != kDate || object.count != 3 || !copy(object.start, bits)) return std::nullopt;
        return std::bit_cast<double>(bigEndian(bits));
    }

    // The references of a dictionary's keys, then of its values.
    std::optional<std::vector<std::uint64_t>> references(const Object& dictionary) {
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(dictionary.count * 2 * referenceSize_));
        if (!copy(dictionary.start, raw)) return std::nullopt;
        std::vector<std::uint64_t> references(static_cast<std::size_t>(dictionary.count * 2));
        for (std::size_t i = 0; i < references.size(); ++i) {
            references[i] = bigEndian(std::span(raw).subspan(i * referenceSize_, referenceSize_));
        }
        return references;
    }

private:
    // More than any file can hold: a count that large fails the bounds check.
    static constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max() / 4;

    // Fills `into` from `offset`; false when those bytes are not all there.
    bool copy(std::uint64_t offset, std::span<std::uint8_t> into) const {
        if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
        std::copy_n(bytes_.begin() + std::ptrdiff_t(offset), into.size(), into.begin());
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    std::uint64_t objects_ = 0;
    std::uint64_t root_ = 0;
    std::uint64_t table_ = 0;
};

// A name of ours: printable ASCII only.
bool isName(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// libplist hands a date out as whole seconds rounded toward zero and microseconds cut to a
// magnitude; entries have always been read through that, and still are.
std::optional<Date> entryDate(double since2001) {
    if (!std::isfinite(since2001) || std::fabs(since2001) >= 2147483648.0) return std::nullopt;
    const double seconds = std::trunc(since2001);
    const double micros = std::trunc(std::fabs(since2001 - seconds) * 1e6);
    return Date{kSeconds1970To2001 + seconds + (since2001 < 0 ? -micros : micros) / 1e6};
}

// An entry's fields, its data where it lies in the property list.
struct ParsedEntry {
    ZorvaneSharePreviewCacheEntry fields;
    std::uint64_t dataStart = 0;
    std::uint64_t dataLength = 0;
};

std::optional<ParsedEntry> parse(std::span<const std::uint8_t> bytes) {
    BinaryPropertyList list(bytes);
    if (!list.open()) return std::nullopt;
    const auto root = list.object(list.root());
    if (!root || root->kind != kDictionary) return std::nullopt;
    const auto references = list.references(*root);
    if (!references) return std::nullopt;

    constexpr std::array<std::string_view, 5> kKeys = {"identifier", "group", "createdAt", "accessedAt", "data"};
    std::array<std::optional<Object>, kKeys.size()> values;
    const std::size_t count = references->size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        // Every key must be a string and every value an object, as libplist requires.
        const auto key = list.object((*references)[i]);
        const auto value = list.object((*references)[count + i]);
        if (!key || !value) return std::nullopt;
        auto name = list.text(*key);
        if (!name) return std::nullopt;
        // libplist compares keys as C strings.
        name->resize(std::strlen(name->c_str()));
        const auto known = std::find(kKeys.begin(), kKeys.end(), *name);
        // The first of two equal keys counts.
        if (known != kKeys.end() && !values[std::size_t(known - kKeys.begin())]) {
            values[std::size_t(known - kKeys.begin())] = value;
        }
    }
    const auto& [identifierObject, groupObject, createdObject, accessedObject, dataObject] = values;
    if (!identifierObject || !groupObject || !createdObject || !accessedObject || !dataObject ||
        dataObject->kind != kData) {
        return std::nullopt;
    }
    auto identifier = list.text(*identifierObject);
    auto group = list.text(*groupObject);
    const auto created = list.date(*createdObject);
    const auto accessed = list.date(*accessedObject);
    if (!identifier || !group || !created || !accessed || !isName(*identifier) || !isName(*group)) return std::nullopt;
    const auto createdAt = entryDate(*created);
    const auto accessedAt = entryDate(*accessed);
    if (!createdAt || !accessedAt) return std::nullopt;

    ParsedEntry parsed;
    parsed.fields.identifier = std::move(*identifier);
    parsed.fields.group = std::move(*group);
    parsed.fields.createdAt = *createdAt;
    parsed.fields.accessedAt = *accessedAt;
    // object() checked that the data ends before the offset table.
    parsed.dataStart = dataObject->start;
    parsed.dataLength = dataObject->count;
    return parsed;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ZorvaneSharePreviewCacheEntry::encode() const {
    const auto created = plistDate(createdAt);
    const auto accessed = plistDate(accessedAt);
    if (!created || !accessed) return std::nullopt;
    PlistNode root(plist_new_dict());
    plist_dict_set_item(root.get(), "identifier", plist_new_string(identifier.c_str()));
    plist_dict_set_item(root.get(), "group", plist_new_string(group.c_str()));
    plist_dict_set_item(root.get(), "createdAt", plist_new_date(created->first, created->second));
    plist_dict_set_item(root.get(), "accessedAt", plist_new_date(accessed->first, accessed->second));
    plist_dict_set_item(root.get(), "data",
                        plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (bytes == nullptr) return std::nullopt;
    std::vector<std::uint8_t> encoded(reinterpret_cast<const std::uint8_t*>(bytes),
                                      reinterpret_cast<const std::uint8_t*>(bytes) + length);
    plist_to_bin_free(bytes);
    return encoded;
}

std::optional<ZorvaneSharePreviewCacheEntry> ZorvaneSharePreviewCacheEntry::decode(std::span<const std::uint8_t> bytes) {
    // Nothing that large is a cache entry.
    if (bytes.size() < 8 || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    auto parsed = parse(bytes);
    if (!parsed) return std::nullopt;
    const auto data = bytes.subspan(static_cast<std::size_t>(parsed->dataStart), static_cast<std::size_t>(parsed->dataLength));
    parsed->fields.data.assign(data.begin(), data.end());
    return std::move(parsed->fields);
}

std::optional<ZorvaneSharePreviewCacheEntry> ZorvaneSharePreviewCacheEntry::decodeFile(int fd, std::uint64_t size) {
    if (size < 8 || size > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // One read of the whole file, into the buffer that becomes the entry's data.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;  // shrunk while read: not an entry to trust
        done += static_cast<std::size_t>(count);
    }
    auto parsed = parse(bytes);
    if (!parsed) return std::nullopt;
    // The data moves to the front of its own buffer, and what followed it goes.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(parsed->dataStart));
    bytes.resize(static_cast<std::size_t>(parsed->dataLength));
    parsed->fields.data = std::move(bytes);
    return std::move(parsed->fields);
}

}  // namespace kestrune
