/*
 * Turns two environment settings into a CA file and a list of host mappings, and adds them to an
 * HTTP session's configuration. fromEnvironment fetches the raw values, parse checks them with the
 * help of mappingOf, and applyTo writes the result out. Bad settings throw while parsing, so
 * applyTo does no checks of its own.
 */
#include "platform/net/DevelopmentTrust.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kestrune {

namespace {

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<int> portOf(std::string_view text) {
    int port = 0;
    const auto end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, port);
    // The whole text must be the number: "443x" leaves characters unread and a value too large for
    // int sets the error. from_chars accepts a minus sign itself, so signs are refused separately.
    if (text.empty() || text.front() == '+' || text.front() == '-' || error != std::errc() || next != end) return std::nullopt;
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Letters, digits and inner hyphens in dot-separated labels: nothing that libcurl's entry syntax
// or a resolver would read as something else.
bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t labelStart = 0;
    // The index runs one past the last character so that the final label is checked too. An empty
    // label fails, which refuses "a..b" and a trailing dot.
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            const std::string_view label = host.substr(labelStart, i - labelStart);
            if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
            labelStart = i + 1;
            continue;
        }
        const char c = host[i];
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "media.test:443:8443" becomes host media.test, port 443, local port 8443. With "media.test:8443"
// both ports are 8443.
DevelopmentTrust::Mapping mappingOf(std::string_view entry) {
    // Only builds the exception; each caller throws it.
    const auto refuse = [&](const std::string& why) {
        return DevelopmentTrustError(std::string(DevelopmentTrust::resolveVariable) + ": \"" + std::string(entry) + "\" " +
                                     why + " (expected host:port or host:port:local-port)");
    };
    if (entry.empty()) throw refuse("is an empty entry");
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t colon = entry.find(':'); colon != std::string_view::npos; colon = entry.find(':', start)) {
        parts.push_back(entry.substr(start, colon - start));
        start = colon + 1;
    }
    // The text after the last colon is added even when empty, so "host:" has two parts and is
    // refused for its port rather than its shape.
    parts.push_back(entry.substr(start));
    if (parts.size() < 2 || parts.size() > 3) throw refuse("is not a mapping");
    if (!isHostName(parts[0])) throw refuse("has no usable host name");
    const auto port = portOf(parts[1]);
    if (!port) throw refuse("has no port between 1 and 65535");
    const auto localPort = parts.size() == 3 ? portOf(parts[2]) : port;
    if (!localPort) throw refuse("has no local port between 1 and 65535");
    return {lowered(parts[0]), *port, *localPort};
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied because the buffer that getenv returns may change when the environment does.
    return std::string(value);
}

}  // namespace

std::optional<DevelopmentTrust> DevelopmentTrust::parse(const std::optional<std::string>& caFile,
                                                        const std::optional<std::string>& resolve) {
    DevelopmentTrust trust;
    if (caFile && !caFile->empty()) {
        // With the error_code form, a path that cannot be examined yields false and so gets the
        // message below instead of a filesystem exception.
        std::error_code error;
        if (!std::filesystem::is_regular_file(*caFile, error)) {
            throw DevelopmentTrustError(std::string(caFileVariable) + ": \"" + *caFile + "\" is not a file");
        }
        trust.caFile = std::filesystem::path(*caFile);
    }
    // A list of only spaces or tabs counts as unset, while an empty entry inside a list, such as
    // after a trailing comma, is refused by mappingOf.
    if (resolve && !trimmed(*resolve).empty()) {
        const std::string_view list(*resolve);
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = list.find(',', start);
            const std::string_view entry = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
            trust.mappings.push_back(mappingOf(trimmed(entry)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    if (!trust.caFile && trust.mappings.empty()) return std::nullopt;
    return trust;
}

std::optional<DevelopmentTrust> DevelopmentTrust::fromEnvironment() {
    return parse(environment(caFileVariable), environment(resolveVariable));
}

void DevelopmentTrust::applyTo(HttpSessionConfiguration& configuration) const {
    // The CA file replaces the configured one, but the mappings below are appended to entries
    // already present.
    if (caFile) configuration.caCertificatesFile = *caFile;
    for (const Mapping& mapping : mappings) {
        const std::string hostAndPort = mapping.host + ":" + std::to_string(mapping.port);
        if (mapping.localPort == mapping.port) {
            configuration.resolve.push_back(hostAndPort + ":127.0.0.1");
        } else {
            configuration.connectTo.push_back(hostAndPort + ":127.0.0.1:" + std::to_string(mapping.localPort));
        }
    }
}

}  // namespace kestrune
