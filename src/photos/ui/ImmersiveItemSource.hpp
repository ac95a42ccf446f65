#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <cstddef>
#include <vector>

namespace kestrune {

// What a grid's list model tells the viewer hooks (ImmersiveGridSync) besides its rows: the
// items it shows, whole, and which row shows each. Implemented beside QAbstractItemModel.
class ImmersiveItemSource {
public:
    virtual ~ImmersiveItemSource() = default;

    // The items in display order.
    virtual const std::vector<ZorvaneShareItem>& immersiveItems() const = 0;
    // The model's row showing immersiveItems()[index]; rows before the items (empty cells) shift it.
    virtual int immersiveRow(std::size_t index) const = 0;
};

}  // namespace kestrune
