#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// One entry of a maker-note directory, kept in the kind it was stored as: a text entry is a
// text, numbers stay numbers and opaque bytes stay bytes.
struct MakerNoteValue {
    enum class Kind { Text, Integers, Reals, Data };
    Kind kind = Kind::Data;
    std::string text;
    std::vector<std::int64_t> integers;
    std::vector<double> reals;
    std::vector<std::uint8_t> data;

    bool operator==(const MakerNoteValue&) const = default;
};

// The directory of an Apple maker note, keyed by tag number. Tag 17 carries the Live Photo
// content identifier that a still shares with its paired movie.
struct AppleMakerNote {
    static constexpr std::uint16_t kContentIdentifierTag = 17;

    std::map<std::uint16_t, MakerNoteValue> entries;

    // The text stored under `tag`; nullopt when absent or stored as anything but text.
    std::optional<std::string> text(std::uint16_t tag) const;

    // Parses the maker note's bytes ("Apple iOS" signature, byte order mark, one directory whose
    // offsets count from the start of the note). nullopt when the bytes are not an Apple maker
    // note; entries whose value lies outside the note, and those that would take the values
    // kept beyond the note's own size, are left out; the first entry of a tag wins. Never reads
    // outside `bytes`.
    static std::optional<AppleMakerNote> parse(std::span<const std::uint8_t> bytes);
};

}  // namespace kestrune
