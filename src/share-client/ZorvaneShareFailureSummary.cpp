#include "share-client/ZorvaneShareFailureSummary.hpp"

#include "share-client/ZorvaneShareClientHelpers.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "share-wire/ZorvaneShareRetry.hpp"

namespace kestrune {

ZorvaneShareFailureSummary requestFailureSummary(const std::exception_ptr& error) {
    if (!error) return {};
    if (isTransientNetworkError(error)) return {std::nullopt, std::nullopt, true};
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& shareError) {
        if (shareError.kind() == ZorvaneShareError::Kind::badResponse) {
            // The body, not the message: {"detail":{"message":"…","code":"upload_not_open"}} hides
            // the code from the message. An error made without a body has only its message.
            const std::string& searched = shareError.errorBody().empty() ? shareError.text() : shareError.errorBody();
            return {shareError.status(), knownUploadErrorCode(searched), false};
        }
        if (shareError.kind() == ZorvaneShareError::Kind::notAuthenticated) return {401, std::nullopt, false};
    } catch (...) {
    }
    return {};
}

}  // namespace kestrune
