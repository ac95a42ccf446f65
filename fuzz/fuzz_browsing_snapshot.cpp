// A scene's "snapshot.json" is read back from disk and may have been altered: decode any bytes
// without crashing, round-trip what decodes, and never accept an archive name that could
// lead out of the store's "Files" folder.
#include "vessa/VessaBrowsingSnapshot.hpp"
#include "vessa/VessaBrowsingStore.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

using namespace kestrune;

namespace {
void checkName(const std::optional<std::string>& name) {
    if (!name || !VessaBrowsingStore::isValidArchiveNameText(*name)) return;
    if (name->front() == '.' || name->find_first_of(std::string("/\\\0", 3)) != std::string::npos) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto snapshot = VessaBrowsingSnapshot::fromJson(std::span<const std::uint8_t>(data, size));
    if (!snapshot) return 0;
    checkName(snapshot->importedArchive);
    checkName(snapshot->exportedArchive);
    const std::string again = snapshot->toJson();
    const auto decoded = VessaBrowsingSnapshot::fromJson(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()));
    if (!decoded || !(*decoded == *snapshot)) std::abort();
    return 0;
}
