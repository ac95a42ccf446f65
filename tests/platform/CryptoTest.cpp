/*
 * Checks hashing, hexadecimal text, UUIDs and random bytes. Hash results are compared with fixed
 * digests, both for input given at once and for input fed in pieces. Random output has no fixed
 * answer, so those tests check its form, its round trip through text and that repeated calls
 * differ.
 */
#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/crypto/Uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kestrune;

namespace {
// The span only borrows the string's bytes, so the string must outlive every use of it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

TEST(Sha256, KnownVectorsAndIncrementalFeedingAgree) {
    struct Case {
        std::string input;
        std::string digest;
    };
    // The third input is 56 bytes long. Padding adds at least 9 more, which makes 65 and no longer
    // fits one 64-byte block, so this row needs a second one.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexLower(Sha256::of(bytesOf(c.input))), c.digest) << c.input;
        Sha256 pieces;
        // For the empty input update() is never called, so finish() on an untouched hasher must
        // give the empty digest.
        for (char ch : c.input) pieces.update(&ch, 1);
        EXPECT_EQ(hexLower(pieces.finish()), c.digest) << c.input;
    }
}

// The last text is four bytes long in UTF-8, so its length fits and only its characters can make
// the check fail.
TEST(Sha256, HexKeepsLeadingZerosAndLowerCase) {
    // Without padding to two digits, 0x00 and 0x0a would shrink and the text would read
    // "0aabff10".
    const std::uint8_t bytes[] = {0x00, 0x0a, 0xab, 0xff, 0x10};
    EXPECT_EQ(hexLower(bytes), "000aabff10");
    EXPECT_TRUE(isLowerHex("000aabff10", 10));
    EXPECT_FALSE(isLowerHex("000AABFF10", 10));
    EXPECT_FALSE(isLowerHex("000aabff1", 10));
    // Non-ASCII digits (such as full-width or Arabic-Indic ones) are not hexadecimal here.
    EXPECT_FALSE(isLowerHex("\xd9\xa0\xd9\xa1", 4));
}

TEST(Uuid, RandomIsUpperCaseVersion4AndRoundTrips) {
    // 8-4-4-4-12 upper-case hex, version nibble 4, variant bits 10.
    const auto wellFormed = [](const std::string& text) {
        // The length is tested first, which keeps the fixed positions 14 and 19 in range. Variant
        // bits 10 leave 8, 9, A or B as the digit at 19.
        if (text.size() != 36 || text[14] != '4' || std::string("89AB").find(text[19]) == std::string::npos) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            const char c = text[i];
            if (dash != (c == '-')) return false;
            if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
        }
        return true;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid uuid = Uuid::random();
        const std::string text = uuid.toString();
        EXPECT_TRUE(wellFormed(text)) << text;
        // An empty optional never equals a Uuid, so a failed parse fails here too.
        EXPECT_EQ(Uuid::fromString(text), uuid);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsingRejectsMalformedText) {
    // A version 1 UUID in lower case: parsing is not limited to what random() produces.
    EXPECT_TRUE(Uuid::fromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8").has_value());
    // The third text has the full 36 characters, with one dash moved to the end, so only the dash
    // positions give it away.
    for (const char* bad : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b8109dad-11d1-80b4-00c04fd430c8-",
                            "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "6ba7b810_9dad_11d1_80b4_00c04fd430c8"}) {
        EXPECT_FALSE(Uuid::fromString(bad).has_value()) << bad;
    }
}

TEST(SecureRandom, FillsLargeBuffersWithVaryingBytes) {
    const auto a = secureRandomBytes(4096);
    const auto b = secureRandomBytes(4096);
    EXPECT_EQ(a.size(), 4096u);
    // Two equal buffers of 4096 random bytes are practically impossible.
    EXPECT_NE(a, b);
}
