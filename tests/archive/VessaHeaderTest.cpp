/*
 * Checks the fixed 24-byte header in both directions: encoding to exact bytes, decoding back to an
 * equal value, and the errors for input that is too short or wrongly signed. Decoding throws a
 * KestruneError on refusal and, of these faults, checks the length before the signature.
 */
#include "archive/KestruneError.hpp"
#include "archive/VessaHeader.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kestrune;

TEST(VessaHeader, EncodesTheDocumentedLayout) {
    const VessaHeader header{1, 0, 0, 4660};
    const auto bytes = header.encoded();
    // The 8-byte signature is followed by fields of 2, 2, 4 and 8 bytes, all little-endian: 4660
    // is 0x1234 and so is stored as 0x34, 0x12 and six zeros.
    const std::vector<std::uint8_t> expected = {'K', 'E', 'S', 'T', 'V', 'E', 'S', 'S', 0x01, 0, 0, 0,
                                                0,   0,   0,   0,   0x34, 0x12, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST(VessaHeader, RoundTripsAtTheExtremes) {
    // The second row fills each field to its largest value. The third gives every byte a different
    // value, so swapped fields or a mixed-up byte order cannot go unnoticed.
    const VessaHeader headers[] = {
        {0, 0, 0, 0},
        {65535, 65535, 4294967295u, std::numeric_limits<std::uint64_t>::max()},
        {0x0102, 0x0304, 0x05060708, 0x090a0b0c0d0e0f10},
        {2, 0, 1, 1},  // the decoder leaves version and flags to the reader
    };
    for (const auto& header : headers) {
        const auto bytes = header.encoded();
        EXPECT_EQ(VessaHeader::fromData(bytes), header);
        // Bytes after the header are ignored.
        std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
        longer.insert(longer.end(), {0xde, 0xad});
        EXPECT_EQ(VessaHeader::fromData(longer), header);
    }
    EXPECT_NE((VessaHeader{1, 0, 0, 1}), (VessaHeader{1, 0, 0, 2}));
}

TEST(VessaHeader, RefusesShortBuffersBeforeWrongSignatures) {
    const auto valid = VessaHeader{1, 0, 0, 10}.encoded();
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string description;
    };
    // The ten zero bytes are both too short and wrongly signed, and must be reported as truncated.
    // Exactly 24 zero bytes pass the length check and fail on the signature, which is also
    // case-sensitive, as the 'k' shows.
    const Case cases[] = {
        {std::vector<std::uint8_t>(valid.begin(), valid.begin() + 23),
         "ARCHIVE_CORRUPTED: The fixed header is truncated."},
        {std::vector<std::uint8_t>(10, 0), "ARCHIVE_CORRUPTED: The fixed header is truncated."},
        {{}, "ARCHIVE_CORRUPTED: The fixed header is truncated."},
        {std::vector<std::uint8_t>(24, 0), "INVALID_MAGIC: The file does not begin with the KESTVESS signature."},
        {[&] {
             auto bytes = std::vector<std::uint8_t>(valid.begin(), valid.end());
             bytes[0] = 'k';
             return bytes;
         }(),
         "INVALID_MAGIC: The file does not begin with the KESTVESS signature."},
    };
    for (const auto& c : cases) {
        try {
            VessaHeader::fromData(c.bytes);
            ADD_FAILURE() << "accepted " << c.description;
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.errorDescription(), c.description);
        }
    }
}
