/*
 * Decides whether a passkey answer may be used, by returning quietly or throwing. The order
 * matters: the origin is checked first, so neither a 2xx nor an error code from elsewhere is taken
 * as the server's. Redirects come next, and the body is searched for an error code only when the
 * answer has already failed.
 */
#include "sign-in/ZorvanePasskeyResponseCheck.hpp"

#include "platform/text/AsciiText.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kestrune {

namespace {

bool sameOriginAsWritten(const Url& url, const Url& origin) {
    return asciiLowercased(url.scheme()) == asciiLowercased(origin.scheme()) &&
           asciiLowercased(url.host()) == asciiLowercased(origin.host()) && url.port() == origin.port();
}

// The raw Location: HttpResponse::redirectLocation is absent for targets that are not http(s), and
// such a target leaves the origin as surely as another host does.
bool redirectLeavesOrigin(const HttpResponse& response, const Url& origin) {
    const auto location = response.headers.value("Location");
    // Without a Location there is no target to judge, so a bare 304 is reported by its code or
    // status like other failures.
    if (!location) return false;
    if (response.redirectLocation) return !sameOriginAsWritten(*response.redirectLocation, origin);
    return true;
}

std::optional<std::string> envelopeCode(const HttpResponse& response) {
    // Parsing with exceptions off turns a body that is not JSON into a discarded value, which is
    // no object, so the caller falls back to the status. {"detail":"x"} gives no code either.
    const auto body = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    const auto detail = body.find("detail");
    if (detail == body.end() || !detail->is_object()) return std::nullopt;
    const auto code = detail->find("code");
    if (code == detail->end() || !code->is_string()) return std::nullopt;
    return code->get<std::string>();
}

}  // namespace

void validatePasskeyResponse(const HttpResponse& response, const Url& origin) {
    if (!sameOriginAsWritten(response.url, origin)) {
        throw ZorvanePasskeyError::invalidResponse("unexpected response origin");
    }
    if (response.status >= 200 && response.status <= 299) return;
    if (response.status >= 300 && response.status <= 399 && redirectLeavesOrigin(response, origin)) {
        throw ZorvanePasskeyError::invalidResponse("unexpected response origin");
    }
    if (auto code = envelopeCode(response)) throw ZorvanePasskeyError::server(std::move(*code));
    throw ZorvanePasskeyError::server("HTTP " + std::to_string(response.status));
}

}  // namespace kestrune
