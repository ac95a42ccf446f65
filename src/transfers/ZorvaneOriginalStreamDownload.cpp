/*
 * Runs one HTTP attempt that streams a body into a part file. run() hangs two callbacks on the
 * request: check() judges the answer and records plan_ and startBytes_, and the progress callback
 * reads both. Once send() returns or throws, plan_ tells run() whether an answer had been
 * accepted. Nothing clears plan_, so a second run would start with the first one's state.
 */
#include "transfers/ZorvaneOriginalStreamDownload.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/net/HttpTransportError.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneOriginalDownloadError.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

ZorvaneOriginalStreamDownload::ZorvaneOriginalStreamDownload(fs::path partFile, std::int64_t requestedStart,
                                                             std::optional<Plan> existing, Progress progress)
    : partFile_(std::move(partFile)),
      requestedStart_(requestedStart),
      existing_(std::move(existing)),
      progress_(std::move(progress)) {}

ZorvaneOriginalStreamDownload::Plan ZorvaneOriginalStreamDownload::run(HttpSession& session, HttpRequest request,
                                                                       const ZorvaneShareAllowedHostRedirects& redirects) {
    redirects.apply(request);
    // A negative start counts as 0, because the cast to unsigned would turn it into a huge offset.
    request.download = HttpDownloadTarget{partFile_, static_cast<std::uint64_t>(std::max<std::int64_t>(requestedStart_, 0)),
                                          [this](const HttpResponse& answer) { return check(answer); }};
    request.onProgress = [this](const HttpProgress& moved) {
        // Until an answer is accepted there is no expected length to report against.
        if (!plan_ || !progress_) return;
        // The unsigned count is capped before the cast, so it cannot turn negative. The sum is
        // capped again: 600 bytes kept plus 500 moved, out of 1000, is reported as 1000.
        const auto received = startBytes_ + static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                moved.bytesReceived, static_cast<std::uint64_t>(plan_->expectedBytes)));
        progress_(std::min(received, plan_->expectedBytes), plan_->expectedBytes);
    };
    try {
        session.send(request);
    } catch (const HttpDownloadLimitError& error) {
        throw ZorvaneShareError::integrity("byte length " + std::to_string(error.reachedBytes()) + " != " +
                                           std::to_string(error.limit()));
    } catch (const HttpTransportError&) {
        // From here on the part file holds bytes that belong to this plan, so the plan travels
        // with the error for a later resume. Before acceptance the transport error passes on
        // unchanged.
        if (plan_) throw ZorvaneOriginalDownloadError::interrupted(*plan_);
        throw;
    }
    // The session hands back only answers the check accepted: any other ended with its refusal.
    if (!plan_) throw ZorvaneOriginalDownloadError::fail(0, "original download failed");
    return *plan_;
}

HttpDownloadDecision ZorvaneOriginalStreamDownload::check(const HttpResponse& answer) {
    ZorvaneOriginalTransfer::Acceptance accepted;
    try {
        accepted = ZorvaneOriginalTransfer::checkResponse(answer.status, answer.headers, requestedStart_, existing_);
    } catch (const ZorvaneOriginalDownloadError& error) {
        // Only a restart touches the file; the other refusals leave its bytes as they were. If
        // emptying fails, the file error replaces the restart.
        if (error.kind() == ZorvaneOriginalDownloadError::Kind::restart) resetPartFile();
        throw;
    }
    const bool append = accepted.write == ZorvaneOriginalTransfer::Write::append;
    // A full answer to a ranged request starts over: asked from 600 but answered 200, counting
    // begins at 0 and the file is rewritten.
    startBytes_ = append ? requestedStart_ : 0;
    plan_ = accepted.plan;
    if (progress_) progress_(std::min(startBytes_, plan_->expectedBytes), plan_->expectedBytes);
    // Bytes past the declared length are never written: a longer or endless body ends the attempt.
    return HttpDownloadDecision(append ? HttpDownloadDecision::Write::append : HttpDownloadDecision::Write::rewrite,
                                static_cast<std::uint64_t>(plan_->expectedBytes));
}

void ZorvaneOriginalStreamDownload::resetPartFile() const {
    // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link, so no link
    // target gets emptied. O_CREAT lets a missing file end up present and empty, readable and
    // writable by its owner only.
    const int fd = ::open(partFile_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw fs::filesystem_error("cannot open the part file", partFile_, std::error_code(errno, std::generic_category()));
    }
    const int result = ::ftruncate(fd, 0);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        throw fs::filesystem_error("cannot empty the part file", partFile_, std::error_code(error, std::generic_category()));
    }
}

}  // namespace kestrune
