#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::testing {

// The bytes of one item as the server keeps them.
struct ZorvaneItemContent {
    std::string id;
    std::filesystem::path path;
    std::uint64_t size = 0;
    // Lower-case hex.
    std::string sha256;
};

// The server's item bytes on disk, one file per content, in a folder the server owns (its
// temporary folder). Content is added from bytes, copied from a file, or taken over from a file
// the server already wrote there; each is hashed once as it is stored and never held whole in
// memory. Thread-safe. Routes answer media requests from the files (TestBodyStream::fileRange).
class ZorvaneItemContentStore {
public:
    explicit ZorvaneItemContentStore(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    ZorvaneItemContent addBytes(std::string_view bytes);
    ZorvaneItemContent addBytes(std::span<const std::uint8_t> bytes);
    // Copies `source` in pieces.
    ZorvaneItemContent addFile(const std::filesystem::path& source);
    // A fresh name below folder() to write new content to before adopt().
    std::filesystem::path incomingPath();
    // Takes over a file already written below folder() (it is renamed, not copied) whose size and
    // digest the caller worked out while writing it.
    ZorvaneItemContent adopt(const std::filesystem::path& written, std::uint64_t size, std::string sha256);

    std::optional<ZorvaneItemContent> find(const std::string& id) const;
    // Removes the content and its file; false when there was none.
    bool remove(const std::string& id);

private:
    ZorvaneItemContent keep(const std::filesystem::path& written, std::uint64_t size, std::string sha256);

    const std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<std::string, ZorvaneItemContent> contents_;
    std::uint64_t next_ = 1;
};

}  // namespace kestrune::testing
