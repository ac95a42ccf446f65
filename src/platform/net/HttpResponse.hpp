#pragma once

#include "platform/net/HttpHeaders.hpp"
#include "platform/net/Url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct HttpResponse {
    explicit HttpResponse(Url url) : url(std::move(url)) {}

    // The URL that gave this answer: the last one after the redirects that were followed.
    Url url;
    int status = 0;
    // The final answer's header fields.
    HttpHeaders headers;
    // The body, unless it went to the request's download target (or headersOnly was asked).
    std::vector<std::uint8_t> body;
    // Set when the answer was not 2xx and its body was longer than HttpRequest::errorBodyBytes:
    // `body` then holds only its start.
    bool bodyTruncated = false;
    // For a redirect answer handed back: its Location resolved against `url`
    // (absent when the Location is missing or not an http(s) URL).
    std::optional<Url> redirectLocation;
    // Set when the body went to the download target: where in the file the written bytes
    // start and how many were written.
    bool bodyInFile = false;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileBytes = 0;

    std::string bodyText() const { return std::string(body.begin(), body.end()); }
};

}  // namespace kestrune
