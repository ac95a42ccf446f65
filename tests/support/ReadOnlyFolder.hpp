#pragma once

#include <filesystem>

namespace kestrune::testing {

// Makes a folder refuse new entries for the object's lifetime, for everyone: its write bits go,
// and for root, who ignores them, it is also marked immutable. holds() is false where neither
// works (root on a file system without the immutable flag); tests skip then.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool holds() const { return holds_; }

private:
    std::filesystem::path folder_;
    bool immutable_ = false;
    bool holds_ = false;
};

}  // namespace kestrune::testing
