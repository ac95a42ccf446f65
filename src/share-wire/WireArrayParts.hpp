#pragma once

#include "share-wire/WireObject.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune {

// Where the elements of the array under `key` lie in a body whose top level is an object: the
// array's brackets and the commas between its elements. Nothing unless the body is laid out
// plainly: an object at the top with the key once, spelled without escapes, holding an array.
// Reads the bytes only (strings and nesting); whether they are valid JSON is not checked here.
struct WireArraySpan {
    std::size_t open = 0;
    std::size_t close = 0;
    std::vector<std::size_t> commas;
};
std::optional<WireArraySpan> locateWireArrayMember(std::string_view body, std::string_view key);

// decodeWireArrayMember() in `parts` slices of the array decoded side by side, one thread each,
// for a long answer: the same elements in the same order, the same `rest`. Whenever any slice or
// the rest fails, or the body is not laid out plainly, the whole body is decoded again in one go,
// which fails with the error, and in the order, that decoding one element at a time gives.
// `decode` must be safe to call from several threads at once.
template <class T, class Decode>
std::vector<T> decodeWireArrayMemberInParts(std::span<const std::uint8_t> body, std::string_view key, Decode&& decode,
                                            const std::function<void(const WireObject&)>& rest = {},
                                            std::size_t parts = 4) {
    const auto whole = [&] { return decodeWireArrayMember<T>(body, key, decode, rest); };
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const auto span = parts > 1 ? locateWireArrayMember(text, key) : std::nullopt;
    if (!span || span->commas.size() + 1 < parts) return whole();

    // Slices of about equal bytes, each cut at a comma between two elements.
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    std::size_t from = span->open + 1;
    for (std::size_t part = 1; part < parts; ++part) {
        const std::size_t goal = span->open + (span->close - span->open) * part / parts;
        const auto cut = std::lower_bound(span->commas.begin(), span->commas.end(), std::max(goal, from));
        if (cut == span->commas.end()) break;
        slices.emplace_back(from, *cut);
        from = *cut + 1;
    }
    slices.emplace_back(from, span->close);

    const std::string opening = "{\"" + std::string(key) + "\":[";
    std::vector<std::vector<T>> decoded(slices.size());
    std::vector<std::exception_ptr> failures(slices.size());
    const auto decodeSlice = [&](std::size_t index) {
        try {
            std::string slice = opening;
            slice.append(text.substr(slices[index].first, slices[index].second - slices[index].first));
            slice.append("]}");
            decoded[index] = decodeWireArrayMember<T>(
                std::span(reinterpret_cast<const std::uint8_t*>(slice.data()), slice.size()), key, decode);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t index = 1; index < slices.size(); ++index) workers.emplace_back(decodeSlice, index);
        decodeSlice(0);
    }
    for (const auto& failure : failures) {
        if (failure) return whole();
    }
    try {
        // The rest of the object, with the array emptied.
        std::string others(text.substr(0, span->open + 1));
        others.append(text.substr(span->close));
        decodeWireArrayMember<T>(std::span(reinterpret_cast<const std::uint8_t*>(others.data()), others.size()), key,
                                 decode, rest);
    } catch (...) {
        return whole();
    }
    std::vector<T> elements;
    std::size_t count = 0;
    for (const auto& each : decoded) count += each.size();
    elements.reserve(count);
    for (auto& each : decoded) std::move(each.begin(), each.end(), std::back_inserter(elements));
    return elements;
}

}  // namespace kestrune
