#pragma once

#include "transfers/ZorvaneOriginalTransfer.hpp"

#include <exception>
#include <optional>
#include <string>

namespace kestrune {

// How one attempt of an original download ended, when it did not end with an accepted plan.
class ZorvaneOriginalDownloadError : public std::exception {
public:
    using Plan = ZorvaneOriginalTransfer::Plan;

    enum class Kind {
        retry,        // a retryable status; nothing was written
        restart,      // 416: the part file was emptied; carries the plan the attempt started with
        fail,         // retrying will not help: a refused status or a failed check
        interrupted,  // the transfer broke off after the answer was accepted; carries that plan
    };

    static ZorvaneOriginalDownloadError retry(int status);
    static ZorvaneOriginalDownloadError restart(std::optional<Plan> plan);
    static ZorvaneOriginalDownloadError fail(int status, std::string message);
    static ZorvaneOriginalDownloadError interrupted(Plan plan);

    Kind kind() const { return kind_; }
    // The status of retry and fail; 0 otherwise.
    int status() const { return status_; }
    // The text of fail; empty otherwise.
    const std::string& message() const { return message_; }
    // The plan of restart (may be absent) and interrupted.
    const std::optional<Plan>& plan() const { return plan_; }

    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ZorvaneOriginalDownloadError& other) const {
        return kind_ == other.kind_ && status_ == other.status_ && message_ == other.message_ && plan_ == other.plan_;
    }

private:
    ZorvaneOriginalDownloadError(Kind kind, int status, std::string message, std::optional<Plan> plan);

    Kind kind_;
    int status_;
    std::string message_;
    std::optional<Plan> plan_;
    std::string description_;
};

}  // namespace kestrune
