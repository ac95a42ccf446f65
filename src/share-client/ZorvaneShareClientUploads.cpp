#include "share-client/ZorvaneShareClient.hpp"

#include "platform/files/DirectoryRoots.hpp"
#include "share-client/ZorvaneUploadEngine.hpp"

#include <stdexcept>

namespace kestrune {

namespace {

std::filesystem::path comparablePath(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    return (error ? file : absolute).lexically_normal();
}

// The first `count` characters of UTF-8 text, never cutting one in two.
std::string leadingCharacters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

}  // namespace

std::filesystem::path ZorvaneShareClient::transferStoreDirectory() {
    try {
        return ZorvaneUploadStateStore::defaultDirectory();
    } catch (const std::exception&) {
    }
    try {
        return DirectoryRoots::shared().uploadStateFallbackFolder();
    } catch (const std::exception&) {
        // Neither root can be made: the stores fail their own operations, nothing worse.
        return DirectoryRoots::shared().uploadStateFolder();
    }
}

ZorvaneUploadFinalizeOutcome ZorvaneShareClient::committedUploadOutcome(
    const ZorvaneUploadState& state, const std::function<void(const std::string&, double)>& progress) {
    return committedUploadOutcome(state, progress, mainExecutor_);
}

ZorvaneUploadFinalizeOutcome ZorvaneShareClient::committedUploadOutcome(
    const ZorvaneUploadState& state, const std::function<void(const std::string&, double)>& progress,
    MainExecutor& via) {
    if (!state.itemId) throw ZorvaneShareError::invalidResponse("server committed the upload without an item id");
    const std::string hash = state.serverSha256 ? *state.serverSha256 : state.wholeSha256;
    if (progress) {
        via.post([progress, message = "Stored · SHA-256 " + leadingCharacters(hash, 12) + "…"] {
            progress(message, 1.0);
        });
    }
    return {state.itemId, hash};
}

ZorvaneUploadReceipt ZorvaneShareClient::upload(const std::filesystem::path& file, const std::string& spaceID,
                                                const std::optional<std::string>& parentID,
                                                const ZorvaneUploadSource& source,
                                                std::function<void(const std::string&, double)> progress) {
    // The bytes always come from `file`; a source naming another file would give the record an
    // identity that is not the one of the bytes sent.
    if (source.kind() != ZorvaneUploadSourceKind::photoAsset && comparablePath(source.file()) != comparablePath(file)) {
        throw std::invalid_argument("the upload source names another file than the one uploaded");
    }
    // The engine outlives the request scope, and with it the source's lock: the scope's last
    // check can still fail the call, and only after it does the caller have the outcome.
    ZorvaneUploadEngine engine(*this, file, std::move(progress));
    ZorvaneUploadFinalizeOutcome outcome;
    try {
        outcome = transport_->withRequestScope([&] { return engine.uploadSource(spaceID, parentID, source); });
    } catch (...) {
        engine.finishReports();
        throw;
    }
    engine.finishReports();
    return engine.receipt(std::move(outcome));
}

}  // namespace kestrune
