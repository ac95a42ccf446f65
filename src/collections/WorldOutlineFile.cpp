/*
 * Turns outline levels into the bytes of the outline file and back, checking everything it reads.
 * Encoding writes the magic and the level count, then each level through encodeLevel. Decoding
 * passes one Reader through the levels, and walkLevel takes the fields in the same order as
 * encodeLevel puts them, so the two must change together. The Reader's position is the only link
 * between the steps: no level carries its length. A failed check leaves as a
 * WorldOutlineFormatError.
 */
#include "collections/WorldOutlineFile.hpp"

#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

namespace kestrune {

namespace {

// No terminating zero, so sizeof kMagic is 4: the length that expectMagic compares and skips.
constexpr char kMagic[4] = {'K', 'W', 'O', '1'};
// Far beyond any real outline; a count above it is a damaged file, not a big one.
constexpr std::uint64_t kMaxLevels = 16;

// Writes the low seven bits first, with the high bit set while more follow: 300 becomes 0xAC 0x02.
// Zero still takes one byte, which the minimum sizes given to count() rely on.
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

// Puts the sign in the lowest bit so that small steps either way stay short: −3 becomes 5 and 3
// becomes 6.
std::uint64_t zigzag(std::int64_t value) { return (std::uint64_t(value) << 1) ^ std::uint64_t(value >> 63); }
std::int64_t unzigzag(std::uint64_t value) { return std::int64_t(value >> 1) ^ -std::int64_t(value & 1); }

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t varint() {
        std::uint64_t value = 0;
        // Ten bytes, at shifts 0 to 63, cover 64 bits. If the tenth still has its high bit set,
        // the loop runs out and the number is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) throw WorldOutlineFormatError("the world outline file is truncated");
            const std::uint8_t byte = bytes_[at_++];
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        throw WorldOutlineFormatError("the world outline file holds an overlong number");
    }
    // A count of things that each take at least `bytesEach` of what is left.
    std::uint64_t count(std::uint64_t bytesEach) {
        const std::uint64_t value = varint();
        // Dividing what is left avoids the overflow that multiplying a huge count could cause.
        // With 9 bytes left and 2 bytes each, 4 passes and 5 is refused.
        if (value > (bytes_.size() - at_) / bytesEach) throw WorldOutlineFormatError("the world outline file is truncated");
        return value;
    }
    bool atEnd() const { return at_ == bytes_.size(); }
    std::size_t offset() const { return at_; }
    void expectMagic() {
        // The size is tested first, so memcmp does not read past the end of a shorter file.
        if (bytes_.size() < sizeof kMagic || std::memcmp(bytes_.data(), kMagic, sizeof kMagic) != 0) {
            throw WorldOutlineFormatError("the file is not a world outline");
        }
        at_ = sizeof kMagic;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Does not return: the checks below rely on the throw to stop before a bad value is used.
void fail(const char* what) { throw WorldOutlineFormatError(std::string("the world outline file is inconsistent: ") + what); }

// Reads one level; fills `level` only when `keep`, else walks it to check it.
void walkLevel(Reader& reader, WorldOutlineLevel& level, bool keep) {
    const std::uint64_t minutes = reader.varint();
    const std::uint64_t columns = reader.varint();
    const std::uint64_t rows = reader.varint();
    // Each bin takes at least the byte of its line count, so this also bounds the reserve below by
    // the file's size.
    const std::uint64_t bins = reader.count(1);
    // The bins tile the world on whole hundredths of a degree.
    if (minutes == 0 || minutes > 10800 || (minutes * 100) % 60 != 0) fail("bin size");
    // Bins of 300 minutes pass with 72 columns, 36 rows and 2592 bins.
    if (columns * minutes != 21600 || rows * minutes != 10800 || bins != columns * rows) fail("bin grid");
    // Set for a skipped level too, because binSide() and binCorner() need them to check its
    // points.
    level.binMinutes = std::uint32_t(minutes);
    level.columns = std::uint32_t(columns);
    level.rows = std::uint32_t(rows);
    const std::int32_t side = level.binSide();
    if (keep) {
        level.binLineStart.assign(1, 0);
        level.binLineStart.reserve(bins + 1);
    }
    // The totals are 64 bits wide so that they can exceed the 32-bit limit and be caught before
    // they are narrowed.
    std::uint64_t lineTotal = 0;
    std::uint64_t pointTotal = 0;
    for (std::uint64_t bin = 0; bin < bins; ++bin) {
        const WorldOutlineLevel::Point corner = level.binCorner(bin);
        const std::uint64_t lines = reader.count(1);
        for (std::uint64_t line = 0; line < lines; ++line) {
            // Every point takes two bytes at least.
            const std::uint64_t points = reader.count(2);
            if (points < 2) fail("a line of fewer than two points");
            // Each line starts again from the corner, so its first step is also held to the bin's
            // side.
            std::int64_t longitude = corner.longitude;
            std::int64_t latitude = corner.latitude;
            for (std::uint64_t point = 0; point < points; ++point) {
                const std::int64_t east = unzigzag(reader.varint());
                const std::int64_t north = unzigzag(reader.varint());
                // A step longer than the bin's side leaves the bin, and could overflow the sum.
                if (east < -side || east > side || north < -side || north > side) fail("a point outside its bin");
                longitude += east;
                latitude += north;
                // Both edges count as inside: in a bin of side 500, offsets 0 and 500 pass.
                if (longitude < corner.longitude || longitude > corner.longitude + side || latitude < corner.latitude ||
                    latitude > corner.latitude + side) {
                    fail("a point outside its bin");
                }
                if (keep) level.points.push_back({std::int32_t(longitude), std::int32_t(latitude)});
            }
            pointTotal += points;
            if (pointTotal > std::numeric_limits<std::uint32_t>::max()) fail("too many points");
            if (keep) level.lineStart.push_back(std::uint32_t(pointTotal));
        }
        lineTotal += lines;
        if (lineTotal > std::numeric_limits<std::uint32_t>::max()) fail("too many lines");
        // A bin without lines repeats the previous total, which makes its range empty.
        if (keep) level.binLineStart.push_back(std::uint32_t(lineTotal));
    }
}

}  // namespace

// The bin count comes from binLineStart, so the level needs one entry per bin of its grid plus the
// leading 0, or walkLevel refuses the result. Without magic and level count these bytes cannot be
// given to decodeLevel alone.
std::vector<std::uint8_t> WorldOutlineFile::encodeLevel(const WorldOutlineLevel& level) {
    std::vector<std::uint8_t> out;
    putVarint(out, level.binMinutes);
    putVarint(out, level.columns);
    putVarint(out, level.rows);
    putVarint(out, level.binCount());
    for (std::size_t bin = 0; bin < level.binCount(); ++bin) {
        const WorldOutlineLevel::Point corner = level.binCorner(bin);
        putVarint(out, level.binLineStart[bin + 1] - level.binLineStart[bin]);
        for (std::uint32_t line = level.binLineStart[bin]; line < level.binLineStart[bin + 1]; ++line) {
            putVarint(out, level.lineStart[line + 1] - level.lineStart[line]);
            // Reset for each line, as the decoder does; carrying on from the last line would shift
            // all its points.
            WorldOutlineLevel::Point previous = corner;
            for (std::uint32_t point = level.lineStart[line]; point < level.lineStart[line + 1]; ++point) {
                const WorldOutlineLevel::Point& current = level.points[point];
                putVarint(out, zigzag(std::int64_t(current.longitude) - previous.longitude));
                putVarint(out, zigzag(std::int64_t(current.latitude) - previous.latitude));
                previous = current;
            }
        }
    }
    return out;
}

// Expects 1 to 16 levels, the range that decodeLevel accepts.
std::vector<std::uint8_t> WorldOutlineFile::encode(const std::vector<WorldOutlineLevel>& levels) {
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    putVarint(out, levels.size());
    for (const WorldOutlineLevel& level : levels) {
        const auto bytes = encodeLevel(level);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

WorldOutlineLevel WorldOutlineFile::decodeLevel(std::span<const std::uint8_t> bytes, std::size_t index) {
    Reader reader(bytes);
    reader.expectMagic();
    const std::uint64_t count = reader.varint();
    if (count == 0 || count > kMaxLevels) fail("level count");
    if (index >= count) throw WorldOutlineFormatError("the world outline file has no level " + std::to_string(index));
    WorldOutlineLevel chosen;
    // The start of a level is known only once those before it are read, and the later ones are
    // walked so that damage anywhere refuses the file.
    for (std::uint64_t level = 0; level < count; ++level) {
        if (level == index) {
            walkLevel(reader, chosen, true);
        } else {
            WorldOutlineLevel skipped;
            walkLevel(reader, skipped, false);
        }
    }
    if (!reader.atEnd()) fail("bytes after the last level");
    return chosen;
}

WorldOutlineLevel WorldOutlineFile::readLevel(const std::filesystem::path& path, std::size_t index) {
    // Opened at the end, so tellg gives the size; a negative one means that it failed.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw WorldOutlineFormatError("cannot open " + path.string());
    const std::streamoff size = in.tellg();
    // The real file is about a megabyte; a far bigger one is not an outline.
    if (size < 0 || size > (std::streamoff(1) << 28)) throw WorldOutlineFormatError("cannot read " + path.string());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    // A read that comes up short is refused here; an empty file passes and is then refused by
    // expectMagic.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw WorldOutlineFormatError("cannot read " + path.string());
    return decodeLevel(bytes, index);
}

}  // namespace kestrune
