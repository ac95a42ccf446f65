/*
 * Keeps header fields as an ordered vector of name and value pairs and finds them by linear scan
 * with a case-blind name comparison. The constructor, add and set all run the same validation
 * before they store a field, so a rejected name or value throws and leaves the stored fields as
 * they were. Lookups return copies, so a result stays valid after later changes.
 */
#include "platform/net/HttpHeaders.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kestrune {

namespace {

bool isTokenCharacter(unsigned char c) {
    if (std::isalnum(c)) return true;
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

void validate(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](char c) { return isTokenCharacter(static_cast<unsigned char>(c)); })) {
        throw std::invalid_argument("invalid HTTP header name");
    }
    // The length 3 is spelled out because a view built from the bare literal would end at its NUL,
    // and NUL would then pass the search.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw std::invalid_argument("HTTP header value must not contain CR, LF or NUL (header " +
                                    std::string(name) + ")");
    }
}

}  // namespace

bool HttpHeaders::namesEqual(std::string_view a, std::string_view b) {
    // The size test must come first: this form of std::equal reads b for as many characters as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) add(name, value);
}

void HttpHeaders::add(std::string name, std::string value) {
    validate(name, value);
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value) {
    validate(name, value);
    auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(std::move(name), std::move(value));
        return;
    }
    first->first = std::move(name);
    first->second = std::move(value);
    // `name` has been moved from by now, so the duplicates are compared with the stored name at
    // `index`. That slot lies before the range remove_if shifts, so it stays intact. Setting
    // "accept" on Accept, Host, ACCEPT leaves accept, Host.
    const auto index = first - fields_.begin();
    fields_.erase(std::remove_if(fields_.begin() + index + 1, fields_.end(),
                                 [&](const Field& f) { return namesEqual(f.first, fields_[index].first); }),
                  fields_.end());
}

bool HttpHeaders::remove(std::string_view name) {
    return std::erase_if(fields_, [&](const Field& f) { return namesEqual(f.first, name); }) > 0;
}

bool HttpHeaders::contains(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
    for (const auto& [fieldName, fieldValue] : fields_) {
        if (namesEqual(fieldName, name)) return fieldValue;
    }
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [fieldName, fieldValue] : fields_) {
        if (namesEqual(fieldName, name)) found.push_back(fieldValue);
    }
    return found;
}

}  // namespace kestrune
