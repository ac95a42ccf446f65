// Padded base64, shared by the album keys and (unpadded, URL alphabet) the passkey fields.
#include "platform/text/Base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Keeps a refusal (nullopt) apart from a successful decode to nothing, which is what "" gives.
std::optional<std::string> decodedText(std::string_view text) {
    const auto bytes = base64Decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, EncodesAndDecodesTheStandardVectorsAndEveryByte) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded) << plain;
        EXPECT_EQ(decodedText(encoded), plain) << encoded;
    }
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
    // The length is passed explicitly because the first byte is zero and would end a C string.
    EXPECT_EQ(base64Encode(std::string_view(every.data(), 3)), "AAEC");
    EXPECT_EQ(decodedText(base64Encode(every)), every);
    // Bits 11111011 11111111 split into 62, 63 and 60, which covers both symbols that differ from
    // the URL alphabet.
    EXPECT_EQ(base64Encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
    // Covers missing padding, a lone character (6 bits, less than a byte), padding with nothing
    // before it or data after it, characters outside the alphabet, the URL alphabet's "-" and "_",
    // and whitespace.
    for (const char* text : {"Zg", "Zg=", "Zm9vY", "Z===", "====", "Zg==Zm9v", "Zg=a", "Zm9v!A==", "Zm-v", "Zm_v",
                             "Zm9 ", "Zm9v\n"}) {
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
    }
}

}  // namespace
