#pragma once

#include "support/TemporaryDirectory.hpp"
#include "transfers/ZorvaneUploadState.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kestrune::testing {

// The upload records kept in `folder` (the transfer store), in directory order. A file that does
// not decode is left out, as the store leaves it out when it lists its records.
inline std::vector<ZorvaneUploadState> uploadStateRecords(const std::filesystem::path& folder) {
    std::vector<ZorvaneUploadState> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".json") continue;
        try {
            all.push_back(ZorvaneUploadState::decode(readFile(entry.path())));
        } catch (const std::exception&) {
        }
    }
    return all;
}

}  // namespace kestrune::testing
