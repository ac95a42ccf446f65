#pragma once

// A signed-in client, the library and upload routes of the test server, and helpers to run
// uploads and read what the client left on disk.
#include "support/ShareClientFixture.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "support/ErrorChecks.hpp"
#include "support/HangGuard.hpp"
#include "support/UploadStateRecords.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneUploadRoutes.hpp"
#include "transfers/ZorvaneUploadState.hpp"

#include <exception>
#include <variant>

namespace kestrune::testing {

// Runs posted work at once on the posting thread, so a progress callback can act at the exact
// moment the upload reports.
class InlineMainExecutor final : public MainExecutor {
public:
    void post(std::function<void()> work) override { work(); }
    bool isMainThread() const override { return true; }
};

struct ProgressStep {
    std::string text;
    double fraction = 0;
    bool operator==(const ProgressStep&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProgressStep& step) {
    return out << '"' << step.text << "\" @" << step.fraction;
}

class UploadEngineFixture : public ShareClientFixture {
protected:
    UploadEngineFixture() {
        mountLibraryRoutes(server, library);
        library.addSpace("space-1", "Photos", "owner");
        uploads.setChunkSize(4);
    }

    struct Run {
        std::optional<ZorvaneUploadFinalizeOutcome> outcome;
        std::exception_ptr error;
        std::vector<ProgressStep> progress;

        std::optional<ZorvaneShareError::Kind> shareErrorKind() const { return thrownKind<ZorvaneShareError>(error); }
        std::string errorText() const {
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& exception) {
                return exception.what();
            }
            return {};
        }
        bool cancelled() const { return isCancellation(error); }
    };

    // A client whose progress reaches progressHook on the uploading thread, at the moment it is
    // reported.
    std::unique_ptr<ZorvaneShareClient> makeInlineClient() {
        return std::make_unique<ZorvaneShareClient>(ZorvaneShareClient::Dependencies{
            server.settings(), server.sessionConfiguration(), vault, sharedCookies, webView, inlineExecutor, clock});
    }

    // Whether upload() acknowledges what it received; without, it drops the receipt as a crash
    // right after the result would.
    bool acknowledgeUploads = true;

    // One upload in its own task, with the clock advanced through every back-off.
    Run upload(ZorvaneShareClient& client, const std::filesystem::path& file,
               std::optional<ZorvaneUploadSource> source = std::nullopt, const std::string& space = "space-1",
               std::optional<std::string> parent = std::nullopt) {
        Run run;
        auto steps = std::make_shared<std::vector<ProgressStep>>();
        const ZorvaneUploadSource chosen = source ? *source : ZorvaneUploadSource::fileURL(file);
        try {
            run.outcome = runAdvancing<ZorvaneUploadFinalizeOutcome>(
                [&] {
                    ZorvaneUploadReceipt receipt =
                        client.upload(file, space, parent, chosen, [this, steps](const std::string& text, double fraction) {
                            steps->push_back({text, fraction});
                            if (progressHook) progressHook(text);
                        });
                    if (acknowledgeUploads) receipt.acknowledge();
                    return receipt.outcome();
                },
                true);
        } catch (...) {
            run.error = std::current_exception();
        }
        drainMain();
        run.progress = *steps;
        return run;
    }

    std::filesystem::path writeSource(const std::string& name, const std::string& bytes) {
        const auto path = files / name;
        writeFile(path, bytes);
        return path;
    }

    // The upload records on disk.
    std::vector<ZorvaneUploadState> records() const {
        return uploadStateRecords(ZorvaneShareClient::transferStoreDirectory());
    }
    std::optional<ZorvaneUploadState> onlyRecord() const {
        const auto all = records();
        EXPECT_LE(all.size(), 1u);
        if (all.empty()) return std::nullopt;
        return all.front();
    }
    static std::vector<std::string> chunkFiles() {
        std::vector<std::string> names;
        for (const auto& name : listTree(DirectoryRoots::shared().privateTemporary())) {
            if (name.find("kt-chunk-") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    // The upload requests the server received since the log was cleared, one short line each.
    std::vector<std::string> uploadRequests() const {
        std::vector<std::string> lines;
        for (const auto& request : const_cast<ZorvaneTestServer&>(server).http().requests()) {
            const bool upload = request.path.rfind("/api/uploads", 0) == 0;
            const bool probe = request.path.rfind("/api/items/", 0) == 0 && request.method == "GET";
            if (upload || probe) lines.push_back(request.method + " " + request.path);
        }
        return lines;
    }

    static std::string sha256Of(const std::string& bytes) {
        return hexLower(Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }

    // The uploads the server keeps for the signed-in account, in creation order.
    std::vector<ZorvaneUploadRoutes::Upload> serverUploads() const { return uploads.uploads("acct-1"); }
    // The server's SHA-256 of an item that a finalize made, by the upload that made it.
    std::optional<std::string> itemSha256(const std::string& itemID) const {
        for (const auto& upload : serverUploads()) {
            if (upload.itemID == itemID) return upload.sha256;
        }
        return std::nullopt;
    }

    InlineMainExecutor inlineExecutor;
    std::function<void(const std::string&)> progressHook;
    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    ZorvaneUploadRoutes uploads{server, library};
    TemporaryDirectory files;
};

}  // namespace kestrune::testing
