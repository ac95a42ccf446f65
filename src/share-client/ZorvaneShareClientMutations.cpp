// The creates that must never happen twice: download links and personal albums.
#include "share-client/ZorvaneShareClient.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-client/ZorvaneDownloadLinkFingerprint.hpp"
#include "share-client/ZorvaneLibraryEnvelopes.hpp"
#include "share-client/ZorvaneMutationOutcome.hpp"
#include "share-wire/ZorvaneShareAnswerDecoding.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kestrune {

namespace {

const char* const outcomeUnknownText =
    "The request may have succeeded on the server. Confirm the result before retrying.";

}  // namespace

std::vector<std::uint8_t> ZorvaneShareClient::postMutation(std::string_view path, std::vector<std::uint8_t> body,
                                                           const HttpHeaders& headers) {
    const Url url = resolvePath(path);
    try {
        return executeInScope(url, "POST", std::move(body), headers, 1);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const ZorvaneShareError& error) {
        switch (error.kind()) {
            case ZorvaneShareError::Kind::badResponse:
                if (mutationOutcome(error.status(), false) == ZorvaneMutationOutcome::rejected) throw;
                break;
            case ZorvaneShareError::Kind::notAuthenticated:  // 401: refused, and the session has ended
                throw;
            case ZorvaneShareError::Kind::invalidResponse:
            case ZorvaneShareError::Kind::csrfMissing:
                // Raised while getting a token, before the POST went out (or after the server
                // refused it for its token): nothing can have been created.
                throw;
            default:
                break;
        }
        throw ZorvaneShareError::outcomeUnknown(outcomeUnknownText);
    } catch (const std::invalid_argument&) {
        throw;  // a request that could not even be formed was never sent
    } catch (...) {
        throw ZorvaneShareError::outcomeUnknown(outcomeUnknownText);
    }
}

void ZorvaneShareClient::forgetPendingDownloadLinkIfRejected(const std::exception_ptr& error,
                                                             const std::string& fingerprint) {
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& shareError) {
        if (shareError.kind() == ZorvaneShareError::Kind::badResponse && shareError.status() >= 400 &&
            shareError.status() <= 499) {
            downloadLinkCreateStore_.clear(fingerprint);
        }
    } catch (...) {
    }
}

ZorvaneShareCreatedDownloadLink ZorvaneShareClient::createDownloadLink(const std::vector<std::string>& itemIDs,
                                                                       const std::string& label,
                                                                       std::int64_t expiresIn) {
    const std::string token = requireCsrfToken();
    const std::vector<std::string> kept = uniqueInOrder(itemIDs);
    if (kept.empty()) throw ZorvaneShareError::server("Select at least one item.");
    // The fingerprint serialises the ids and the label before the pending record is touched, so a
    // label that cannot be sent never replaces the key of an earlier create still in doubt.
    const std::string fingerprint = downloadLinkFingerprint(kept, label, expiresIn);
    nlohmann::json request = {{"item_ids", kept}, {"label", label}, {"expires_in", expiresIn}};
    request["client_key"] = downloadLinkCreateStore_.clientKey(fingerprint);
    const std::vector<std::uint8_t> body = jsonRequestBody(request);

    std::vector<std::uint8_t> answer;
    try {
        answer = postMutation("/api/library/download-links", body, jsonMutationHeaders(token));
    } catch (...) {
        forgetPendingDownloadLinkIfRejected(std::current_exception(), fingerprint);
        throw;
    }
    // The key is let go only once the link is in hand: after an answer that does not decode the
    // link may well exist, and a retry with the same key gets it back instead of a second one.
    ZorvaneShareCreatedDownloadLink link = decodeShareAnswer<ZorvaneShareCreatedDownloadLink>(answer);
    downloadLinkCreateStore_.clear(fingerprint);
    return link;
}

ZorvanePersonalAlbum ZorvaneShareClient::createPersonalAlbum(const std::string& name) {
    const std::string token = requireCsrfToken();
    const auto body = jsonRequestBody({{"name", name}});
    const auto answer = postMutation("/api/library/personal-albums", body, jsonMutationHeaders(token));
    return decodeShareAnswer<ZorvaneLibraryEnvelopes::LibraryAlbumEnvelope>(answer).album;
}

}  // namespace kestrune
