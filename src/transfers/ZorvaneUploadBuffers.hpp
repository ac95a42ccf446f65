#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace kestrune {

// The read buffers uploads hash their files through, kept for the next one instead of freed: a
// buffer of megabytes taken and freed per chunk leaves the allocator of every thread that touched
// one holding freed megabytes, and repeated uploads grow the process. Uploads that run at once
// each hold their own.
class ZorvaneUploadBuffers {
public:
    // The whole-file hash reads this much at a time.
    static constexpr std::size_t bufferBytes = 4 * 1024 * 1024;

    // One buffer, back with the others when the lease ends.
    class Lease {
    public:
        Lease(ZorvaneUploadBuffers& owner, std::unique_ptr<std::uint8_t[]> buffer);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        std::span<std::uint8_t> bytes() const { return {buffer_.get(), bufferBytes}; }

    private:
        ZorvaneUploadBuffers& owner_;
        std::unique_ptr<std::uint8_t[]> buffer_;
    };

    // A free buffer, or a new one when all are taken. The pool must outlive the lease.
    Lease take();

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

}  // namespace kestrune
