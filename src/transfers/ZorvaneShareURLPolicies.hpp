#pragma once

#include "platform/net/HttpRequest.hpp"
#include "platform/net/Url.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The hosts below are those of `settings`: the host of the origin the client talks to (an
// installation may override the built-in one) and the media host of the same settings.

// May a media URL (a preview, an original, a redirect target) be fetched? Only https, without
// user or password, on the default host or the media host (compared without case). The port and
// the path play no part.
bool isAllowedShareMediaURL(const Url& url, const ZorvaneShareSettings& settings);
// The same for URL text; text that is not an absolute http(s) URL is never allowed.
bool isAllowedShareMediaURL(std::string_view text, const ZorvaneShareSettings& settings);

// Must the embedded sign-in page refuse to load `url`? It may load "about:" pages and https pages
// of the default host (never the media host), without user or password; nothing else, no URL
// included. Text that a browser and our parser might read differently (a backslash, white space,
// control or non-ASCII characters) is refused too.
bool shouldBlockSignInNavigation(const std::optional<std::string_view>& url, std::string_view defaultHost);
// The same for the navigation's URL text as the web view reports it.
bool shouldBlockSignInNavigation(std::string_view url, std::string_view defaultHost);

// The redirect rule of every media fetch: a redirect is followed only to a URL that
// isAllowedShareMediaURL accepts; any other (or one without a usable target) is not followed,
// and its 3xx answer is what the caller sees.
class ZorvaneShareAllowedHostRedirects {
public:
    explicit ZorvaneShareAllowedHostRedirects(ZorvaneShareSettings settings) : settings_(std::move(settings)) {}

    bool operator()(const std::optional<Url>& target) const {
        return target && isAllowedShareMediaURL(*target, settings_);
    }

    // Makes `request` follow only such redirects and hand any other back as its answer.
    void apply(HttpRequest& request) const {
        request.redirects = RedirectPolicy::followAllowed;
        request.redirectAllowed = [rule = *this](const Url& target) { return rule(target); };
    }

private:
    ZorvaneShareSettings settings_;
};

}  // namespace kestrune
