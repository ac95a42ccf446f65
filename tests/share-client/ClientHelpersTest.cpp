#include "share-client/CurrentBox.hpp"
#include "share-client/ZorvaneShareClientHelpers.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "share-client/ZorvaneSharePreviewGate.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/crypto/Sha256.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kestrune;
using kestrune::testing::patternBytes;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

namespace {

TEST(ClientHelpers, MimeTypeByLastLowerCasedExtension) {
    const std::pair<const char*, const char*> rows[] = {
        {"a.vessa", "application/x-kestrune-vessa"}, {"A.VESSA", "application/x-kestrune-vessa"},
        {"IMG.JPG", "image/jpeg"},  {"x.jpeg", "image/jpeg"},   {"x.heic", "image/heic"},
        {"x.HEIF", "image/heif"},   {"x.png", "image/png"},     {"clip.MOV", "video/quicktime"},
        {"x.mp4", "video/mp4"},     {"x.m4v", "video/mp4"},     {"doc.pdf", "application/pdf"},
        {"a.zip", "application/zip"}, {"a.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"}, {"dir.jpg/file", "application/octet-stream"},
        {"x.", "application/octet-stream"},
    };
    for (const auto& [name, type] : rows) EXPECT_EQ(uploadMIMEType(std::filesystem::path("/tmp") / name), type) << name;
}

TEST(ClientHelpers, RangeHashReadsExactlyTheRange) {
    TemporaryDirectory directory;
    const auto file = directory / "chunked.bin";
    const auto bytes = patternBytes(3 * 1024 * 1024 + 17, 5);  // more than one 1 MiB piece
    writeFile(file, bytes);
    auto expected = [&](std::size_t offset, std::size_t length) {
        return hexLower(Sha256::of(std::span(bytes).subspan(offset, length)));
    };
    EXPECT_EQ(sha256Hex(file, 0, bytes.size()), expected(0, bytes.size()));
    EXPECT_EQ(sha256Hex(file, 1024 * 1024 - 3, 2 * 1024 * 1024 + 5), expected(1024 * 1024 - 3, 2 * 1024 * 1024 + 5));
    EXPECT_EQ(sha256Hex(file, 9, 0), hexLower(Sha256::of({})));

    // A file that is shorter than the range (truncated under the upload) is an integrity failure.
    try {
        sha256Hex(file, bytes.size() - 10, 11);
        ADD_FAILURE() << "a short file hashed";
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::integrity);
        EXPECT_EQ(error.errorDescription(), "Integrity check failed: local file changed or ended during upload");
    }
    EXPECT_THROW(sha256Hex(directory / "missing", 0, 1), std::filesystem::filesystem_error);
}

TEST(ClientHelpers, DownloadNamesLoseEverySeparator) {
    const std::pair<const char*, const char*> rows[] = {
        {"a/b:c", "a-b-c"},           {"////", "Original"},       {"", "Original"},
        {"x..y", "x..y"},             {"IMG 1.HEIC", "IMG 1.HEIC"},
        {R"(a\b?c%d*e|f"g<h>i)", "a-b-c-d-e-f-g-h-i"}, {"/lead/trail/", "lead-trail"},
        // A name that would mean this folder or its parent is no file name at all.
        {".", "Original"},            {"..", "Original"},         {"/../", "Original"},
        {":.:", "Original"},          {"a/..", "a-.."},           {"...", "..."},
    };
    for (const auto& [name, sanitized] : rows) EXPECT_EQ(sanitizedDownloadFilename(name), sanitized) << name;
}

// The final name is 8 characters, "-" and the sanitized name: it must fit the file system's 255
// bytes whole, or the move fails after a complete, verified download; and a NUL must not end it.
TEST(ClientHelpers, DownloadNamesFitOneFileName) {
    std::string accents = "x";
    for (int i = 0; i < 150; ++i) accents += "\u00e9";  // two bytes each: a cut must not split one
    std::string accentsKept = "x";
    for (int i = 0; i < 120; ++i) accentsKept += "\u00e9";
    const std::pair<std::string, std::string> rows[] = {
        {std::string(300, 'a') + ".HEIC", std::string(241, 'a') + ".HEIC"},
        {accents + ".jpg", accentsKept + ".jpg"},
        {std::string(246, 'b'), std::string(246, 'b')},
        {std::string(247, 'b'), std::string(246, 'b')},
        // A last "." piece that long is no extension: cut like the rest.
        {"name." + std::string(300, 'c'), "name." + std::string(241, 'c')},
        {std::string("IMG\0.HEIC/../x", 14), "IMG-.HEIC-..-x"},
        {std::string("\0\0", 2), "Original"},
        // Bytes that are no UTF-8 at all are cut at the limit, never down to nothing.
        {std::string(300, '\x95'), std::string(246, '\x95')},
    };
    for (const auto& [name, sanitized] : rows) {
        const std::string got = sanitizedDownloadFilename(name);
        EXPECT_EQ(got, sanitized) << name.size();
        EXPECT_LE(got.size() + 9, 255u);
    }
}

TEST(ClientHelpers, ExistingFileSize) {
    TemporaryDirectory directory;
    writeFile(directory / "part", std::string(1234, 'x'));
    EXPECT_EQ(existingFileSize(directory / "part"), 1234);
    EXPECT_EQ(existingFileSize(directory / "missing"), std::nullopt);
    EXPECT_EQ(existingFileSize(directory.path()), std::nullopt);
}

TEST(ClientHelpers, OriginalDownloadRedirectOnlyToTheServiceHosts) {
    const std::pair<const char*, bool> rows[] = {
        {"https://media.share.test/media/original/1?sig=abc", true},
        {"HTTPS://MEDIA.SHARE.TEST/x", true},
        {"https://share.test:8443/anything", true},
        {"http://media.share.test/x", false},
        {"https://user@media.share.test/x", false},
        {"https://user:pw@share.test/x", false},
        {"https://evil.test/x", false},
        {"https://media.share.test.evil.test/x", false},
        {"https://sub.share.test/x", false},
    };
    for (const auto& [text, allowed] : rows) {
        SCOPED_TRACE(text);
        const Url url = Url::parse(text);
        if (allowed) {
            EXPECT_NO_THROW(validateOriginalDownloadRedirect(url, "share.test", "media.share.test"));
        } else {
            try {
                validateOriginalDownloadRedirect(url, "share.test", "media.share.test");
                ADD_FAILURE() << "accepted";
            } catch (const ZorvaneShareError& error) {
                EXPECT_EQ(error.errorDescription(), "Zorvane Share response is invalid: unexpected original download redirect");
            }
        }
    }
}

TEST(ClientHelpers, KnownUploadErrorCodes) {
    EXPECT_EQ(knownUploadErrorCode("Conflict: UPLOAD_KEY_CONFLICT"), "upload_key_conflict");
    EXPECT_EQ(knownUploadErrorCode("upload_not_found; upload_not_open"), "upload_not_open");
    EXPECT_EQ(knownUploadErrorCode("upload missing"), std::nullopt);
}

TEST(ClientHelpers, CurrentBoxKeepsEveryConcurrentUpdate) {
    CurrentBox<std::int64_t> box(0);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < 8; ++t) {
            workers.emplace_back([&] {
                for (int i = 0; i < 1000; ++i) box.update([](std::int64_t confirmed) { return confirmed + 1; });
            });
        }
    }
    EXPECT_EQ(box.get(), 8000);
    box.set(5);
    EXPECT_EQ(box.get(), 5);
}

TEST(PreviewGate, LimitsHoldersAndHandsPermitsToWaiters) {
    ZorvaneSharePreviewGate gate(2);
    gate.acquirePermit();
    gate.acquirePermit();
    EXPECT_EQ(gate.inFlight(), 2);

    std::atomic<bool> third{false};
    Task<void> waiter([&] {
        gate.acquirePermit();
        third = true;
    });
    while (gate.waiting() == 0) std::this_thread::yield();
    EXPECT_FALSE(third.load());
    gate.releasePermit();  // handed over: still two out
    waiter.value();
    EXPECT_TRUE(third.load());
    EXPECT_EQ(gate.inFlight(), 2);
    gate.releasePermit();
    gate.releasePermit();
    gate.releasePermit();  // more releases than permits never go below zero
    EXPECT_EQ(gate.inFlight(), 0);
}

TEST(PreviewGate, CancelledCallersGetNoPermit) {
    ZorvaneSharePreviewGate gate(1);
    // Already cancelled: fails at once although a permit is free.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(withStopToken(stopped.get_token(), [&] { gate.acquirePermit(); }), CancellationError);
    EXPECT_EQ(gate.inFlight(), 0);

    gate.acquirePermit();
    Task<void> first([&] { gate.acquirePermit(); });
    Task<void> second([&] {
        gate.acquirePermit();
        gate.releasePermit();
    });
    while (gate.waiting() < 2) std::this_thread::yield();
    first.cancel();
    EXPECT_THROW(first.value(), CancellationError);
    EXPECT_EQ(gate.waiting(), 1u);
    EXPECT_EQ(gate.inFlight(), 1);
    gate.releasePermit();  // goes to the remaining waiter, which gives it back
    second.value();
    EXPECT_EQ(gate.inFlight(), 0);
}

}  // namespace
