#include "platform/net/PublicSuffix.hpp"

#include <libpsl.h>

#include <string>

namespace kestrune {

namespace {

// The newer of the list built into libpsl and the system's copy; loaded once, kept for the
// process (lookups only read it, so threads share it).
const psl_ctx_t* suffixList() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return list;
}

}  // namespace

bool isPublicSuffix(std::string_view domain) {
    const psl_ctx_t* list = suffixList();
    // Without a list, no name can be shown to be safe to share.
    if (list == nullptr) return true;
    const std::string text(domain);
    return psl_is_public_suffix(list, text.c_str()) != 0;
}

}  // namespace kestrune
