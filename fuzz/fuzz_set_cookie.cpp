// Set-Cookie lines from a server are outside input: parse and store any bytes without
// crashing, leaking or producing a Cookie header that could split a request.
#include "platform/net/CookieStore.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrune;

// Cuts the input at newlines and gives each line to one fresh store as a Set-Cookie answer from
// the page URL, and to the date parser by itself. It then builds the Cookie header for three URLs,
// looks for line breaks in it, and finally deletes each stored cookie and expects an empty store.
// A broken expectation aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Url page = Url::parse("https://share.kestrune.test:8443/api/items/7");
    static const Url origin = Url::parse("https://share.kestrune.test:8443/");
    static const Url media = Url::parse("https://media.kestrune.test/");
    // The clock stands still, so expiry depends on the input alone and a finding replays.
    CookieStore store([] { return Date{1'700'000'000}; });

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const auto newline = input.find('\n');
        const std::string_view line = input.substr(0, newline);
        input = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
        store.storeSetCookie(page, line);
        HttpCookie::parseCookieDate(line);
    }
    for (const Url* url : {&page, &origin, &media}) {
        if (auto header = store.cookieHeaderFor(*url)) {
            if (header->find_first_of("\r\n") != std::string::npos) std::abort();
        }
    }
    for (const auto& cookie : store.allCookies()) {
        if (cookie.name.empty() || cookie.domain.empty() || cookie.path.empty() || cookie.path.front() != '/') {
            std::abort();
        }
        store.deleteCookie(cookie);
    }
    if (!store.allCookies().empty()) std::abort();
    return 0;
}
