/*
 * Sorts the failure of an upload status request into three kinds and gives each a fixed text. The
 * stored exception is rethrown inside a try block, as its type can be told only by catching it,
 * and the returned error carries the kind and nothing else.
 */
#include "transfers/ZorvaneUploadStatusFetchError.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-wire/ZorvaneShareError.hpp"

namespace kestrune {

const char* ZorvaneUploadStatusFetchError::what() const noexcept {
    switch (kind_) {
        case Kind::notFound:
            return "The server has no such upload.";
        case Kind::auth:
            return "Zorvane Share session is not signed in.";
        case Kind::transient:
            return "The upload's status could not be fetched.";
    }
    return "The upload's status could not be fetched.";
}

ZorvaneUploadStatusFetchError uploadStatusFetchError(const std::exception_ptr& error) {
    using Kind = ZorvaneUploadStatusFetchError::Kind;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const ZorvaneShareError& shareError) {
        if (shareError.kind() == ZorvaneShareError::Kind::badResponse && shareError.status() == 404) {
            return ZorvaneUploadStatusFetchError(Kind::notFound);
        }
        if (shareError.kind() == ZorvaneShareError::Kind::notAuthenticated) {
            return ZorvaneUploadStatusFetchError(Kind::auth);
        }
    } catch (...) {
    }
    // Reached by a null pointer, which skips the rethrow, by a ZorvaneShareError that fits neither
    // test, such as badResponse with status 500, and by exceptions of other types.
    return ZorvaneUploadStatusFetchError(Kind::transient);
}

}  // namespace kestrune
