#pragma once

#include <optional>

namespace kestrune {

// What a failed create or commit-like request tells about the server's state.
enum class ZorvaneMutationOutcome {
    succeeded,  // a 2xx status
    rejected,   // the server refused and did nothing: 400-499 except 408 and 429
    unknown,    // it may or may not have acted: no answer, 408, 429, 5xx, or a status outside 200-499
};

// `transportFailed` is true when the failure carries no HTTP status at all.
ZorvaneMutationOutcome mutationOutcome(std::optional<int> status, bool transportFailed);

}  // namespace kestrune
