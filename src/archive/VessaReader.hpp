#pragma once

#include "archive/VessaHeader.hpp"
#include "archive/VessaManifest.hpp"
#include "archive/VessaVerificationReport.hpp"
#include "platform/files/SafeFile.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

// An opened archive whose header, manifest and payload layout are exactly what version 1 allows:
// the photo at payload offset 0, the paired video right after it, nothing after the video. The
// digests are checked by verify(). Opening reads only the header and the manifest.
class VessaReader {
public:
    static constexpr std::uint16_t kSupportedMajor = 1;

    // Throws KestruneError or a platform file error; no handle stays open.
    explicit VessaReader(std::filesystem::path fileURL);
    // Reads a file through an open descriptor (a duplicate is kept for verify() and extract()), for
    // a file that has no name yet. `fileURL` names it in errors.
    VessaReader(int fd, std::filesystem::path fileURL);

    // The manifest rules; throws the first violation as KestruneError.
    static void validate(const VessaManifest& manifest, std::uint16_t expectedMajor, std::uint16_t headerMinor,
                         std::uint64_t payloadLength);

    // Re-hashes every resource in place and compares with the manifest, in manifest order.
    std::vector<VessaVerifiedResource> verify() const;

    // Verifies, then writes each resource into `directory` under its original file name. Refuses
    // unsafe or colliding names and existing files; on failure removes every file it created.
    std::map<VessaResourceRole, std::filesystem::path> extract(const std::filesystem::path& directory) const;

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::uint64_t fileLength() const { return fileLength_; }
    const VessaHeader& header() const { return header_; }
    const VessaManifest& manifest() const { return manifest_; }
    // 24 + the manifest's length: where the payload starts in the file.
    std::uint64_t payloadStart() const { return payloadStart_; }

private:
    void load(int fd);
    // A descriptor of the file when it was opened by one, else nothing and the path is opened.
    FileDescriptor openArchive() const;

    std::filesystem::path fileURL_;
    std::shared_ptr<const FileDescriptor> handle_;
    std::uint64_t fileLength_ = 0;
    VessaHeader header_;
    VessaManifest manifest_;
    std::uint64_t payloadStart_ = 0;
};

// Longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t kMaximumFilenameBytes = 255;

// The name unchanged when it is safe as one path component: not empty, ".", "..", no "/", "\",
// ":" or NUL, at most 255 bytes. Otherwise KestruneError unsafeFilename carrying the name.
std::string validatedResourceFilename(const std::string& name);

// Copies exactly `length` bytes from the current position of `from` to `to` in 4 MiB chunks,
// looking at the task's cancellation before each one.
void copyResourceBytes(std::uint64_t length, int from, int to, const std::filesystem::path& fromPath,
                       const std::filesystem::path& toPath);

}  // namespace kestrune
