#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One item picked in the photo and video pair picker, as the staging sees it.
class PairItemProvider {
public:
    virtual ~PairItemProvider() = default;

    // The item's original file name, when it has one.
    virtual std::optional<std::string> suggestedName() const = 0;
    // The type identifiers the item can be delivered as, in the item's order of preference.
    virtual std::vector<std::string> registeredContentTypes() const = 0;
    // Blocks until a temporary file of the item in `type` exists, hands its path to `receive`
    // (which copies it before returning), then removes the temporary file. Returning without
    // having called `receive` means that no file was delivered. Throws what loading threw.
    virtual void loadFileRepresentation(const std::string& type,
                                        const std::function<void(const std::filesystem::path&)>& receive) = 0;
};

}  // namespace kestrune
