/*
 * Stores each content by writing it under an incoming name, hashing it, and renaming it to its
 * final name once it is complete. The lock covers handing out names and changing the table of
 * contents, not the writing, so several threads can write at once to different files. Both names
 * come from one counter: in a new store the first addBytes writes incoming-1 and keeps it as
 * content-2.
 */
#include "support/ZorvaneItemContentStore.hpp"

#include "platform/crypto/Sha256.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace kestrune::testing {

namespace fs = std::filesystem;

ZorvaneItemContentStore::ZorvaneItemContentStore(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
}

ZorvaneItemContent ZorvaneItemContentStore::addBytes(std::string_view bytes) {
    const fs::path written = incomingPath();
    {
        // The inner block closes the file before keep renames it, which Windows can refuse for an
        // open file.
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing here makes a failed write, such as a full disk, throw before the content is
        // registered.
        if (!out.flush()) throw std::runtime_error("item content store: cannot write " + written.string());
    }
    return keep(written, bytes.size(),
                hexLower(Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))));
}

ZorvaneItemContent ZorvaneItemContentStore::addBytes(std::span<const std::uint8_t> bytes) {
    return addBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ZorvaneItemContent ZorvaneItemContentStore::addFile(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("item content store: cannot read " + source.string());
    const fs::path written = incomingPath();
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    Sha256 hash;
    std::uint64_t size = 0;
    std::vector<char> piece(1 << 20);
    // A short last read ends the stream but still delivers its bytes, so gcount decides: 2,500,000
    // bytes arrive as 1,048,576, 1,048,576 and 402,848.
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        hash.update(piece.data(), got);
        out.write(piece.data(), static_cast<std::streamsize>(got));
        size += got;
    }
    // Reaching the end of the source is normal; bad() means that reading itself failed.
    if (in.bad() || !out.flush()) throw std::runtime_error("item content store: cannot copy " + source.string());
    out.close();
    return keep(written, size, hexLower(hash.finish()));
}

fs::path ZorvaneItemContentStore::incomingPath() {
    std::lock_guard lock(mutex_);
    return folder_ / ("incoming-" + std::to_string(next_++));
}

ZorvaneItemContent ZorvaneItemContentStore::adopt(const fs::path& written, std::uint64_t size, std::string sha256) {
    return keep(written, size, std::move(sha256));
}

ZorvaneItemContent ZorvaneItemContentStore::keep(const fs::path& written, std::uint64_t size, std::string sha256) {
    std::lock_guard lock(mutex_);
    ZorvaneItemContent content;
    content.id = "content-" + std::to_string(next_++);
    content.path = folder_ / content.id;
    content.size = size;
    content.sha256 = std::move(sha256);
    // Renamed before it is listed, so a rename that throws leaves no entry without a file.
    fs::rename(written, content.path);
    contents_[content.id] = content;
    return content;
}

std::optional<ZorvaneItemContent> ZorvaneItemContentStore::find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = contents_.find(id);
    if (found == contents_.end()) return std::nullopt;
    return found->second;
}

bool ZorvaneItemContentStore::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = contents_.find(id);
    if (found == contents_.end()) return false;
    std::error_code ignored;
    // A file that cannot be removed is no error here; the entry goes all the same.
    fs::remove(found->second.path, ignored);
    contents_.erase(found);
    return true;
}

}  // namespace kestrune::testing
