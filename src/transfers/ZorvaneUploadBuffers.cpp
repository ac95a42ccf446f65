#include "transfers/ZorvaneUploadBuffers.hpp"

namespace kestrune {

ZorvaneUploadBuffers::Lease::Lease(ZorvaneUploadBuffers& owner, std::unique_ptr<std::uint8_t[]> buffer)
    : owner_(owner), buffer_(std::move(buffer)) {}

ZorvaneUploadBuffers::Lease::~Lease() {
    std::lock_guard lock(owner_.mutex_);
    owner_.free_.push_back(std::move(buffer_));
}

ZorvaneUploadBuffers::Lease ZorvaneUploadBuffers::take() {
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            std::unique_ptr<std::uint8_t[]> buffer = std::move(free_.back());
            free_.pop_back();
            return Lease(*this, std::move(buffer));
        }
    }
    // Every byte is written by a read before it is hashed: no need to clear it.
    return Lease(*this, std::make_unique_for_overwrite<std::uint8_t[]>(bufferBytes));
}

}  // namespace kestrune
