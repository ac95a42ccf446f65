#pragma once

namespace kestrune {

// How many assets the photo picker lets the user pick for a requested limit: the limit itself
// from 2 up, else 1. The picker reads 0 as "no limit", so 0 and negative requests allow one.
constexpr int photoAssetPickerSelectionLimit(int requested) { return requested >= 2 ? requested : 1; }

}  // namespace kestrune
