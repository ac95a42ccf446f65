#pragma once

// Originals held in memory for the metadata reader: a range reader that serves them, checks
// every range against the original and records what was asked.

#include "media-cache/ZorvaneMediaMetadataReader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kestrune::testing {

// An original of `size` bytes, zero except for the segments placed in it, so that a test can
// describe a multi-gigabyte movie without holding it.
class SparseOriginal {
public:
    explicit SparseOriginal(std::uint64_t size) : size_(size) {}
    explicit SparseOriginal(std::vector<std::uint8_t> bytes) : size_(bytes.size()) { place(0, std::move(bytes)); }

    void place(std::uint64_t at, std::vector<std::uint8_t> bytes) { segments_[at] = std::move(bytes); }
    std::int64_t size() const { return static_cast<std::int64_t>(size_); }

    std::vector<std::uint8_t> read(std::int64_t offset, std::int64_t length) const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(length), 0);
        const auto from = static_cast<std::uint64_t>(offset);
        const auto to = from + static_cast<std::uint64_t>(length);
        for (const auto& [at, bytes] : segments_) {
            const std::uint64_t end = at + bytes.size();
            const std::uint64_t begin = std::max(at, from);
            const std::uint64_t stop = std::min(end, to);
            for (std::uint64_t i = begin; i < stop; ++i) out[i - from] = bytes[i - at];
        }
        return out;
    }

private:
    std::uint64_t size_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> segments_;
};

// Serves ranges of an original; fails the test for any range outside it.
struct RecordingRanges {
    const SparseOriginal& original;
    std::vector<std::pair<std::int64_t, std::int64_t>> requests;

    ZorvaneMediaMetadataReader::ReadRange reader() {
        return [this](std::int64_t offset, std::int64_t length) {
            requests.emplace_back(offset, length);
            EXPECT_GE(offset, 0);
            EXPECT_GT(length, 0);
            EXPECT_LE(offset + length, original.size()) << "a range past the end of the original";
            return original.read(offset, length);
        };
    }
    std::int64_t total() const {
        std::int64_t sum = 0;
        for (const auto& request : requests) sum += request.second;
        return sum;
    }
};

}  // namespace kestrune::testing
