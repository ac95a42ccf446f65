#pragma once

#include "collections/WorldOutlineLevel.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The world outline's levels, each decoded once on first use by whichever worker asks first and
// then shared, immutable, by every map of the process. A file that is missing, truncated or
// inconsistent is refused whole with one log line; every level then reads as absent and the maps
// draw their grid alone.
class WorldOutlineStore {
public:
    using Log = std::function<void(const std::string&)>;

    // `path` empty: no file was found.
    explicit WorldOutlineStore(std::filesystem::path path, Log log = {});

    // Blocks while another thread decodes the level. Any thread; null when the file was refused
    // or has no such level.
    std::shared_ptr<const WorldOutlineLevel> level(std::size_t index);
    const std::filesystem::path& path() const { return path_; }

    // The first of the candidates that exists as a file; empty when none does.
    static std::filesystem::path locate(const std::vector<std::filesystem::path>& candidates);

    // A store over the first of the candidates that exists. When none does, one log line names
    // where it looked: without the file the maps quietly draw their grid alone.
    static std::shared_ptr<WorldOutlineStore> located(const std::vector<std::filesystem::path>& candidates,
                                                      Log log = {});

    // The process's store: the one `setShared` named, else one made on first use over the first
    // of `candidates` that exists.
    static std::shared_ptr<WorldOutlineStore> shared(const std::vector<std::filesystem::path>& candidates);
    static void setShared(std::shared_ptr<WorldOutlineStore> store);

private:
    std::filesystem::path path_;
    Log log_;
    std::mutex mutex_;
    bool refused_ = false;
    std::map<std::size_t, std::shared_future<std::shared_ptr<const WorldOutlineLevel>>> levels_;
};

}  // namespace kestrune
