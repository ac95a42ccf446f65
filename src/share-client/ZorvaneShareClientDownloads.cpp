// Originals: the authorization that yields a signed media URL, the attempts that stream it into a
// part file with range resume, the checks of its length and digest and the move to its final name;
// and the signed streaming address of an item.
#include "share-client/ZorvaneShareClient.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/FolderHandle.hpp"
#include "platform/net/HttpTransportError.hpp"
#include "share-client/ZorvaneDownloadedOriginals.hpp"
#include "share-client/ZorvaneShareClientHelpers.hpp"
#include "share-client/ZorvaneShareRedirectCapture.hpp"
#include "share-wire/TextDecoding.hpp"
#include "transfers/ZorvaneOriginalDownloadError.hpp"
#include "transfers/ZorvaneOriginalStreamDownload.hpp"
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Fetches an item's original into the downloads folder and hands back the path once length and
// digest match, or resolves an item to a signed streaming address. A download runs in one request
// scope: authorization yields a signed URL, the transfer loop fills a randomly named part file,
// and the plan it returns carries the expected length and SHA-256 to the final checks before the
// rename. Authorization and transfer have separate retry loops, and the transfer keeps using the
// URL it was given. The streaming address takes its own path and touches no file.
constexpr int kAuthorizationAttempts = 5;
constexpr int kTransferAttempts = 5;
constexpr std::string_view kPartExtension = ".part";

FolderHandle openDownloadFolder() {
    const DirectoryRoots& roots = DirectoryRoots::shared();
    return roots.openCacheFolder(roots.shareDownloadsFolder());
}

// The connection broke before the file was complete: transient, so the next attempt resumes.
HttpTransportError connectionLost(const Url& url) {
    // The URL is signed, so the message carries its redacted form.
    return HttpTransportError(HttpTransportError::Kind::connectionLost,
                              "GET " + url.redacted() + ": the connection was lost before the original was complete");
}

ZorvaneShareError byteLengthMismatch(std::int64_t size, std::int64_t expected) {
    return ZorvaneShareError::integrity("byte length " + std::to_string(size) + " != " + std::to_string(expected));
}

}  // namespace

fs::path ZorvaneShareClient::downloadDirectory() { return openDownloadFolder().path(); }

fs::path ZorvaneShareClient::downloadOriginal(const ZorvaneShareItem& item, const ProgressCallback& progress) {
    // The scope spans authorization, transfer and checks, so the generation that streamOriginal
    // reads belongs to this download. The id authorizes; the display name goes into the final file
    // name.
    return transport_->withRequestScope(
        [&] { return downloadVerifiedOriginal(item.id, item.displayName(), progress); });
}

Url ZorvaneShareClient::authorizeOriginalDownloadWithRetry(const std::string& itemID) {
    // The whole authorization is the unit of retry, so a new attempt sends a new request and
    // yields its own signed URL.
    return transport_->withRetryingRequestScope(kAuthorizationAttempts, clock_,
                                                [&] { return authorizeOriginalDownload(itemID); });
}

// Reads the signed address out of the redirect answer. The request must be prepared before it is
// sent and the answer recorded before storedURL is asked. The target is validated before the
// session cookie is captured, so a refused target throws first.
Url ZorvaneShareClient::authorizeOriginalDownload(const std::string& itemID) {
    // One encoded segment: an id can never change the path (empty, "." and ".." are refused).
    HttpRequest request("GET", apiURL({"api", "items", itemID, "download"}));
    request.timeout = std::chrono::seconds(60);
    ZorvaneShareRedirectCapture capture;
    ZorvaneShareRedirectCapture::prepare(request);
    // The transport decides every answer outside 200…399 (signed out, badResponse) itself.
    const HttpResponse response = transport_->send(std::move(request));
    capture.record(response);
    const std::optional<Url> target = capture.storedURL();
    if (!target) {
        // A redirect status without a usable target is reported with its status and up to 400
        // bytes of the body; the lossy decoding copes with a character split by that cut. A 2xx
        // answer, such as a plain 200, falls through to invalidResponse.
        if (response.status >= 300 && response.status <= 399) {
            const std::size_t shown = std::min<std::size_t>(response.body.size(), 400);
            throw ZorvaneShareError::badResponse(response.status,
                                                 decodeUtf8Lossy(std::span(response.body.data(), shown)));
        }
        throw ZorvaneShareError::invalidResponse("original download did not return a media redirect");
    }
    validateOriginalDownloadRedirect(*target, settings_.defaultHost(), settings_.mediaHost);
    captureSessionCookie();
    return *target;
}

fs::path ZorvaneShareClient::downloadVerifiedOriginal(const std::string& itemID, const std::string& name,
                                                      const ProgressCallback& callback) {
    ZorvaneDownloadProgress progress(mainExecutor_, clock_, callback);
    progress.stage(ZorvaneDownloadProgress::authorizing, 0.04);
    // Authorized before the part file is created, so a refusal leaves nothing to remove.
    const Url signedURL = authorizeOriginalDownloadWithRetry(itemID);

    const FolderHandle folder = openDownloadFolder();
    // Part files of killed downloads, and originals whose use has long ended.
    ZorvaneDownloadedOriginals::sweep(folder, std::time(nullptr));
    // A random name keeps two downloads of the same item from writing into one part file.
    const std::string partName = Uuid::random().toString() + std::string(kPartExtension);
    folder.createFile(partName);
    const fs::path partFile = folder.path() / partName;
    try {
        progress.stage(ZorvaneDownloadProgress::downloading, 0.12);
        const ZorvaneOriginalTransfer::Plan plan = streamOriginal(signedURL, partFile, progress);

        progress.stage(ZorvaneDownloadProgress::verifying, 0.82);
        // Measured and hashed through one descriptor of the file in our folder, never through a link.
        const FileDescriptor part = folder.openRegularFile(partName);
        struct stat info {};
        if (::fstat(part.get(), &info) != 0) {
            throw fs::filesystem_error("cannot inspect the part file", partFile, std::error_code(errno, std::generic_category()));
        }
        const auto size = static_cast<std::int64_t>(info.st_size);
        // streamOriginal measured the file by path; this measures the descriptor that is hashed
        // next, so length and digest describe the same file.
        if (size != plan.expectedBytes) throw byteLengthMismatch(size, plan.expectedBytes);
        std::string digest;
        try {
            digest = sha256Hex(part.get(), partFile, 0, static_cast<std::uint64_t>(size), kVessaChunkSize);
        } catch (...) {
            // If the task was cancelled, this throws the cancellation in place of whatever error
            // the hashing ended with.
            checkCancellation();
            throw;
        }
        // A plain text comparison: both digests must use the same letter case.
        if (digest != plan.expectedSHA256) {
            throw ZorvaneShareError::integrity("SHA-256 " + digest + " != " + plan.expectedSHA256);
        }

        // Eight characters and "-" make 9 bytes, and the sanitized name has at most 246, which
        // together fit the 255-byte limit. A name "a/b.jpg" becomes "a-b.jpg" behind that prefix.
        const std::string finalName = Uuid::random().toString().substr(0, 8) + "-" + sanitizedDownloadFilename(name);
        const fs::path finalFile = folder.path() / finalName;
        // An existing file of that name is not overwritten; the clash is raised as file_exists.
        if (!renameNoReplaceAt(folder.fd(), partName, folder.fd(), finalName, finalFile)) {
            throw fs::filesystem_error("cannot move the original to its final name", finalFile,
                                       std::make_error_code(std::errc::file_exists));
        }
        progress.stage(ZorvaneDownloadProgress::verified, 1.0);
        return finalFile;
    } catch (...) {
        // No percentage may follow the failure.
        progress.end();
        ::unlinkat(folder.fd(), partName.c_str(), 0);
        // The result of the unlink is ignored, so the caller sees the first error and not one from
        // the cleanup.
        throw;
    }
}

// Two things carry over between attempts: the bytes in the part file and the last known plan. If
// 400 of 1000 bytes arrived before a break, the next pass finds size 400 and asks rangeHeader how
// to go on from there. The digest is left to the caller.
ZorvaneOriginalTransfer::Plan ZorvaneShareClient::streamOriginal(const Url& signedURL, const fs::path& partFile,
                                                                 ZorvaneDownloadProgress& progress) {
    // Read once before the loop, so a later change of session is noticed by checkScope.
    const std::uint64_t generation = transport_->requestGeneration();
    const ZorvaneShareAllowedHostRedirects redirects(settings_);
    std::optional<ZorvaneOriginalTransfer::Plan> known;
    for (int attempt = 1;; ++attempt) {
        try {
            // A signed-out or replaced session ends the download between attempts.
            transport_->checkScope(generation);
            const std::int64_t size = existingFileSize(partFile).value_or(0);
            // An earlier attempt may have broken off after its last byte: with 1000 of 1000 bytes
            // present there is nothing left to request.
            if (known && known->expectedBytes == size) return *known;
            const std::optional<std::string> range = ZorvaneOriginalTransfer::rangeHeader(size, known);

            HttpRequest request("GET", signedURL);
            if (range) request.headers.set("Range", *range);
            // Without a Range header the answer starts at the first byte, so the offset must be 0
            // even if the part file already holds data.
            ZorvaneOriginalStreamDownload attemptRun(partFile, range ? size : 0, known,
                                                     [&progress](std::int64_t received, std::int64_t expected) {
                                                         progress.transfer(received, expected);
                                                     });
            // Each attempt has a session of its own; cookies live in the process's shared store.
            HttpSessionConfiguration configuration = baseConfiguration_;
            configuration.handlesCookies = true;
            configuration.cookieStore = &sharedCookies_;
            configuration.requestTimeout = std::chrono::seconds(90);
            configuration.resourceTimeout = std::chrono::seconds(1800);
            HttpSession session(std::move(configuration));
            const ZorvaneOriginalTransfer::Plan plan =
                attemptRun.run(session, std::move(request), redirects);
            checkCancellation();
            // Kept before the length checks, so an attempt that came up short can still be resumed
            // with this plan.
            known = plan;

            const std::int64_t written = existingFileSize(partFile).value_or(0);
            if (written < plan.expectedBytes) {
                // Thrown into the general handler below, which decides on another attempt.
                if (plan.acceptRanges) throw connectionLost(signedURL);
                throw byteLengthMismatch(written, plan.expectedBytes);
            }
            if (written > plan.expectedBytes) throw byteLengthMismatch(written, plan.expectedBytes);
            return plan;
        } catch (const CancellationError&) {
            // Caught ahead of the general handler, which would otherwise weigh a cancellation for
            // another attempt.
            throw;
        } catch (const ZorvaneOriginalDownloadError& error) {
            using Kind = ZorvaneOriginalDownloadError::Kind;
            switch (error.kind()) {
                case Kind::retry:
                    // Attempts 1 to 4 may go on if the status is retryable; the fifth gives up.
                    if (attempt > kTransferAttempts - 1 || !isRetryableHTTPStatus(error.status())) {
                        throw ZorvaneShareError::badResponse(error.status(), "download failed");
                    }
                    break;
                case Kind::restart:
                case Kind::interrupted:
                    // An error without a plan leaves the earlier one in place.
                    if (error.plan()) known = error.plan();
                    if (attempt >= kTransferAttempts) throw connectionLost(signedURL);
                    break;
                case Kind::fail:
                    throw ZorvaneShareError::badResponse(error.status(), error.message());
            }
        } catch (...) {
            if (attempt >= kTransferAttempts || !isRetryableShareError(std::current_exception())) throw;
        }
        // Reached when a handler above let the failure pass; the pause is derived from the number
        // of the failed attempt.
        sleepFor(retryDelay(attempt), clock_);
    }
}

// One attempt, with the session cookie prepared before the request is built. Unlike the original
// download, a missing target is reported as badResponse whatever the status, and the default host
// is not accepted as such: the target must be https on the media host under "/media/view/".
Url ZorvaneShareClient::streamURL(const std::string& itemID) {
    prepareSessionCookie();
    HttpRequest request("GET", apiURL({"api", "items", itemID, "view"}));
    request.timeout = std::chrono::seconds(60);
    request.headers.set("Accept", "video/*,*/*;q=0.8");
    // Only the redirect's headers matter.
    request.headersOnly = true;
    ZorvaneShareRedirectCapture capture;
    ZorvaneShareRedirectCapture::prepare(request);
    const HttpResponse response = transport_->send(std::move(request));
    capture.record(response);
    const std::optional<Url> target = capture.storedURL();
    if (!target) {
        throw ZorvaneShareError::badResponse(response.status, "stream authorization did not return a signed media redirect");
    }
    if (!isAllowedStreamRedirect(*target, settings_.mediaHost)) {
        throw ZorvaneShareError::invalidResponse("unexpected stream redirect target");
    }
    return *target;
}

}  // namespace kestrune
