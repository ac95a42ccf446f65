#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// Header fields in the order they were added; names compare without regard to case and
// a name may occur more than once (Set-Cookie).
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Throws std::invalid_argument for a name that is not an HTTP token or a value holding
    // CR, LF or NUL, so no caller can split a request.
    void add(std::string name, std::string value);
    // Replaces every field of that name with one (at the place of the first, else at the end).
    void set(std::string name, std::string value);
    // Removes every field of that name; returns whether there was one.
    bool remove(std::string_view name);

    bool contains(std::string_view name) const;
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

    bool operator==(const HttpHeaders&) const = default;

    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

}  // namespace kestrune
