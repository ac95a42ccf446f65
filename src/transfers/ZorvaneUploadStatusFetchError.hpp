#pragma once

#include <exception>

namespace kestrune {

// How asking the server for an upload's status failed.
class ZorvaneUploadStatusFetchError : public std::exception {
public:
    enum class Kind {
        notFound,   // the server answered 404: it has no such upload
        auth,       // the session is not signed in
        transient,  // anything else: worth asking again later
    };

    explicit ZorvaneUploadStatusFetchError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

    bool operator==(const ZorvaneUploadStatusFetchError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// The failure of an upload status request as a status-fetch error: badResponse 404 is notFound,
// notAuthenticated is auth, every other error (other ZorvaneShareError cases included) is
// transient. A cancellation is no answer about the upload at all: it is thrown again as
// CancellationError.
ZorvaneUploadStatusFetchError uploadStatusFetchError(const std::exception_ptr& error);

}  // namespace kestrune
