#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A random (version 4) UUID; its text is upper-case, 8-4-4-4-12.
class Uuid {
public:
    static Uuid random();
    // Accepts either case; nullopt for anything that is not 8-4-4-4-12 hexadecimal.
    static std::optional<Uuid> fromString(std::string_view text);

    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace kestrune
