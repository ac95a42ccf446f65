/*
 * Sorts the result of a request by what it proves about the server; a transport failure outweighs
 * any status given.
 */
#include "share-client/ZorvaneMutationOutcome.hpp"

namespace kestrune {

ZorvaneMutationOutcome mutationOutcome(std::optional<int> status, bool transportFailed) {
    if (transportFailed || !status) return ZorvaneMutationOutcome::unknown;
    const int code = *status;
    if (code >= 200 && code <= 299) return ZorvaneMutationOutcome::succeeded;
    // 302, 408 and 503 stop here, while 404 falls through to rejected.
    if (code < 400 || code >= 500 || code == 408 || code == 429) return ZorvaneMutationOutcome::unknown;
    return ZorvaneMutationOutcome::rejected;
}

}  // namespace kestrune
