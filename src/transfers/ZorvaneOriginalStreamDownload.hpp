#pragma once

#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpSession.hpp"
#include "transfers/ZorvaneOriginalTransfer.hpp"
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrune {

// One attempt of an original download: the media answer is checked before any byte of it reaches
// the part file (ZorvaneOriginalTransfer::checkResponse), then streamed into the file, appended at
// the requested offset or written from zero, and never past the plan's byte length. Redirects are
// followed only as `redirects` allows. One object serves one attempt.
class ZorvaneOriginalStreamDownload {
public:
    using Plan = ZorvaneOriginalTransfer::Plan;
    // Bytes now in the part file (at most the plan's length) and the plan's length; called on the
    // sending thread, first when the answer is accepted, then as bytes arrive.
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;

    // `requestedStart` is the offset of the request's Range header (0 when it sends none);
    // `existing` the plan an earlier attempt accepted.
    ZorvaneOriginalStreamDownload(std::filesystem::path partFile, std::int64_t requestedStart,
                                  std::optional<Plan> existing, Progress progress);

    // Sends `request` on `session` and returns the accepted plan once the body is complete.
    // Throws ZorvaneOriginalDownloadError: retry, restart (the part file emptied), fail (a
    // refused answer or a failed check; its body is never read), interrupted (the transfer
    // broke off after acceptance; the bytes written stay); ZorvaneShareError::integrity
    // "byte length <n> != <expected>" when the body would run past the declared length;
    // CancellationError; file errors; and transport errors that came before an accepted answer.
    Plan run(HttpSession& session, HttpRequest request, const ZorvaneShareAllowedHostRedirects& redirects);

private:
    HttpDownloadDecision check(const HttpResponse& answer);
    void resetPartFile() const;

    const std::filesystem::path partFile_;
    const std::int64_t requestedStart_;
    const std::optional<Plan> existing_;
    const Progress progress_;
    // Set on the sending thread when the answer is accepted.
    std::optional<Plan> plan_;
    std::int64_t startBytes_ = 0;
};

}  // namespace kestrune
