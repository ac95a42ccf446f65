// Opens arbitrary bytes as an archive: the strict reader (open, validate, verify, extract) and the
// playback extractor. Expected refusals are caught; a crash, leak or sanitizer report is a finding.
#include "archive/KestruneError.hpp"
#include "archive/VessaHeader.hpp"
#include "archive/VessaPlaybackExtractor.hpp"
#include "archive/VessaReader.hpp"
#include "platform/files/DirectoryRoots.hpp"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace kestrune;

namespace {

// A private folder (0700, from mkdtemp) that every run writes into; the roots point into it too,
// so nothing is staged anywhere else.
class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "kestrune-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        DirectoryRoots::shared().redirect(root_ / "roots");
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

Workspace& workspace() {
    static Workspace shared;
    return shared;
}

void writeBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void exercise(const fs::path& archive) {
    const fs::path out = workspace().root() / "extracted";
    try {
        const VessaReader reader(archive);
        reader.verify();
        reader.extract(out);
    } catch (const KestruneError&) {
    } catch (const fs::filesystem_error&) {
    }
    try {
        VessaPlaybackExtractor::extract(archive);
    } catch (const VessaPlaybackError&) {
    } catch (const fs::filesystem_error&) {
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    fs::remove_all(workspace().root() / "roots", ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = workspace().root() / "input.vessa";
    writeBytes(archive, data, size);
    exercise(archive);

    // The same bytes as a manifest behind a valid header, so the JSON and resource-table rules are
    // reached without first guessing the signature; the bytes follow once more as the payload, so
    // offsets and lengths the manifest names can land inside the file and reach the copies.
    const auto header = VessaHeader{1, 0, 0, size}.encoded();
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    exercise(archive);
    return 0;
}
