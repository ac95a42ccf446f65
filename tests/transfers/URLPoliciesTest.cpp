// Which media URLs may be fetched, which redirects are followed and what the sign-in page may
// load: one table over the edge cases, against settings whose origin is not the built-in one.
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include "share-client/ZorvaneShareClientHelpers.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kestrune;

namespace {

// An installation that overrides the origin: the rules follow the origin the client talks to.
const ZorvaneShareSettings kSettings =
    ZorvaneShareSettings::make("https://photos.example.org:8443", "Media.Example.org", "the test");

TEST(URLPolicies, MediaRuleRedirectRuleAndSignInRule) {
    struct Row {
        std::optional<std::string> url;
        bool media;   // isAllowedShareMediaURL, the redirect rule and the original-download check
        bool signIn;  // shouldBlockSignInNavigation allows it
    };
    const Row rows[] = {
        {"https://media.example.org/media/original/1?sig=abc", true, false},
        {"HTTPS://MEDIA.EXAMPLE.ORG/x", true, false},
        {"https://media.example.org:9443/any/path", true, false},
        {"https://photos.example.org:8443/login", true, true},
        {"https://photos.example.org/", true, true},       // any port on the default host
        {"https://PHOTOS.example.org/Login?next=/", true, true},
        {"https://user@media.example.org/x", false, false},
        {"https://user:secret@photos.example.org/x", false, false},
        {"https://:secret@photos.example.org/x", false, false},
        {"https://@photos.example.org/x", false, false},
        {"http://photos.example.org/login", false, false},
        {"http://media.example.org/x", false, false},
        {"ftp://photos.example.org/x", false, false},
        {"https://sub.photos.example.org/x", false, false},
        {"https://photos.example.org./x", false, false},
        {"https://media.example.org.evil.test/x", false, false},
        {"https://share.zorvane.example/x", false, false},  // the built-in origin is not this client's
        {"https://evil.test/?u=https://photos.example.org/", false, false},
        {"https://evil.test\\@photos.example.org/", false, false},
        {"https://photos.example.org /", false, false},
        {"about:blank", false, true},
        {"ABOUT:srcdoc", false, true},
        {"about:blank#top", false, true},
        {"about:blank x", false, false},
        {"about", false, false},
        {"zorvane.kestrune:/auth/passkey?code=a&state=b", false, false},
        {"data:text/html,<script>1</script>", false, false},
        {"javascript:alert(1)", false, false},
        {"/login", false, false},
        {"", false, false},
        {std::nullopt, false, false},
    };
    const ZorvaneShareAllowedHostRedirects redirects(kSettings);
    for (const auto& row : rows) {
        const std::string shown = row.url.value_or("(no URL)");
        EXPECT_EQ(shouldBlockSignInNavigation(row.url, kSettings.defaultHost()), !row.signIn) << shown;
        if (row.url) {
            // The web view's own form: the navigation's URL text.
            EXPECT_EQ(shouldBlockSignInNavigation(std::string_view(*row.url), kSettings.defaultHost()), !row.signIn)
                << shown;
        }
        if (!row.url) {
            EXPECT_FALSE(redirects(std::nullopt)) << "a redirect without a target is followed";
            continue;
        }
        EXPECT_EQ(isAllowedShareMediaURL(std::string_view(*row.url), kSettings), row.media) << shown;
        const auto parsed = Url::tryParse(*row.url);
        if (!parsed) continue;
        if (row.url->find('\\') == std::string::npos && row.url->find(' ') == std::string::npos) {
            EXPECT_EQ(isAllowedShareMediaURL(*parsed, kSettings), row.media) << shown;
        }
        EXPECT_EQ(redirects(*parsed), isAllowedShareMediaURL(*parsed, kSettings)) << shown;
        // The original download's redirect check is the same rule.
        bool validated = true;
        try {
            validateOriginalDownloadRedirect(*parsed, kSettings.defaultHost(), kSettings.mediaHost);
        } catch (const ZorvaneShareError& error) {
            validated = false;
            EXPECT_EQ(error.errorDescription(), "Zorvane Share response is invalid: unexpected original download redirect");
        }
        EXPECT_EQ(validated, isAllowedShareMediaURL(*parsed, kSettings)) << shown;
    }
}

}  // namespace
