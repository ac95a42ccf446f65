/*
 * Chooses where upload state is kept, falling back when a directory cannot be had, and turns a
 * committed upload's state into its outcome.
 */
#include "share-client/ZorvaneShareClient.hpp"

#include "platform/files/DirectoryRoots.hpp"

namespace kestrune {

namespace {

// The first `count` characters of UTF-8 text, never cutting one in two.
std::string leadingCharacters(const std::string& text, std::size_t count) {
    // end counts bytes, taken counts characters: for a leading "é", two bytes in UTF-8, one turn
    // moves end from 0 to 2.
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
        // An exception here is not reported; it leads on to the temporary directory.
        return ZorvaneUploadStateStore::defaultDirectory();
    } catch (const std::exception&) {
    }
    try {
        return DirectoryRoots::shared().privateTemporary() / "KestruneIOS-upload-state";
    } catch (const std::exception&) {
        // Neither root can be made: the stores fail their own operations, nothing worse.
        return DirectoryRoots::shared().dataHome() / "KestruneIOS" / "upload-state";
    }
}

ZorvaneUploadFinalizeOutcome ZorvaneShareClient::committedUploadOutcome(
    const ZorvaneUploadState& state, const std::function<void(const std::string&, double)>& progress) {
    if (!state.itemId) throw ZorvaneShareError::invalidResponse("server committed the upload without an item id");
    // wholeSha256 stands in only when the server gave no hash.
    const std::string hash = state.serverSha256 ? *state.serverSha256 : state.wholeSha256;
    if (progress) {
        // The task owns copies of the callback and message, so it may run after this method
        // returns.
        mainExecutor_.post([progress, message = "Stored · SHA-256 " + leadingCharacters(hash, 12) + "…"] {
            progress(message, 1.0);
        });
    }
    return {state.itemId, hash};
}

}  // namespace kestrune
