#pragma once

// An archive laid out byte by byte: any header, any manifest text, the payload, and optionally a
// sparse tail (ftruncate), so tests and benchmarks reach the size limits without writing them.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::testing {

struct HandMadeVessaArchive {
    std::string magic = "KESTVESS";
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    std::uint32_t flags = 0;
    std::string manifest;
    // The length the header announces; the manifest's own length when absent.
    std::optional<std::uint64_t> manifestLength;
    std::vector<std::uint8_t> payload;
    // The file is extended with a hole to this many bytes after the payload.
    std::uint64_t sparseTail = 0;

    // One manifest resource with the five keys the light readers need, plus `extra` (raw JSON
    // members, each starting with a comma).
    static std::string resource(const std::string& role, const std::string& name, std::uint64_t offset,
                                std::uint64_t length, const std::string& extra = "") {
        return "{\"role\":\"" + role + "\",\"originalFilename\":\"" + name +
               "\",\"uniformTypeIdentifier\":\"public.jpeg\",\"offset\":" + std::to_string(offset) +
               ",\"length\":" + std::to_string(length) + extra + "}";
    }
    static std::string manifestOf(const std::vector<std::string>& resources, const std::string& extra = "") {
        std::string list;
        for (const auto& item : resources) list += (list.empty() ? "" : ",") + item;
        return "{\"format\":\"vessa\",\"resources\":[" + list + "]" + extra + "}";
    }
    // A photo then its video, both in the payload (the video's bytes may lie in the sparse tail).
    static HandMadeVessaArchive livePhoto(const std::vector<std::uint8_t>& photo, std::uint64_t videoLength,
                                          const std::string& photoName = "IMG_0001.JPG") {
        HandMadeVessaArchive archive;
        archive.manifest = manifestOf({resource("photo", photoName, 0, photo.size()),
                                       resource("pairedVideo", "IMG_0001.MOV", photo.size(), videoLength)});
        archive.payload = photo;
        archive.sparseTail = videoLength;
        return archive;
    }

    std::vector<std::uint8_t> header() const {
        std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
        auto put = [&](std::uint64_t value, int width) {
            for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        put(major, 2);
        put(minor, 2);
        put(flags, 4);
        put(manifestLength.value_or(manifest.size()), 8);
        return bytes;
    }

    void write(const std::filesystem::path& path) const {
        std::vector<std::uint8_t> bytes = header();
        bytes.insert(bytes.end(), manifest.begin(), manifest.end());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path.string());
        bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (ok && sparseTail > 0) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size() + sparseTail)) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("cannot write " + path.string());
    }
};

}  // namespace kestrune::testing
