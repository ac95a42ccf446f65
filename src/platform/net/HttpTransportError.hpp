#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// A request that got no usable HTTP answer. The message names the method, the URL without
// its query and libcurl's own text; it never holds a cookie, token or signed query.
class HttpTransportError : public std::runtime_error {
public:
    enum class Kind {
        timedOut,          // no progress within the request time-out, or the resource time-out passed
        cannotFindHost,    // the host name did not resolve
        cannotConnect,     // no connection could be made (a proxy refusing the tunnel included)
        connectionLost,    // the connection broke before the answer was complete (or no answer came)
        tls,               // TLS handshake or certificate verification failed
        tooManyRedirects,  // more redirects than the session follows
        redirectRefused,   // a redirect the request refused, or one to a URL that cannot be followed
        invalidated,       // the session was cancelled or invalidated; make a new one
        bodyTooLarge,      // a body to be kept in memory was longer than the request allows
        downloadTooLarge,  // a body would have made the download file longer than the caller allows
        other,
    };

    HttpTransportError(Kind kind, const std::string& message, int curlCode = 0)
        : std::runtime_error(message), kind_(kind), curlCode_(curlCode) {}

    Kind kind() const { return kind_; }
    // libcurl's result code, 0 when the error did not come from libcurl.
    int curlCode() const { return curlCode_; }

private:
    Kind kind_;
    int curlCode_;
};

// The body of an answer would have made the download file longer than the limit its check set
// (HttpDownloadDecision::maxFileBytes). The rest of the body was not read.
class HttpDownloadLimitError : public HttpTransportError {
public:
    HttpDownloadLimitError(const std::string& message, std::uint64_t limit, std::uint64_t reachedBytes)
        : HttpTransportError(Kind::downloadTooLarge, message), limit_(limit), reachedBytes_(reachedBytes) {}

    std::uint64_t limit() const { return limit_; }
    // How long the file would have been with what had arrived: always above limit().
    std::uint64_t reachedBytes() const { return reachedBytes_; }

private:
    std::uint64_t limit_;
    std::uint64_t reachedBytes_;
};

std::string_view toString(HttpTransportError::Kind kind);

}  // namespace kestrune
