#pragma once

#include "photos/PhotoRangeSelection.hpp"

#include <QtPlugin>

#include <set>
#include <string>

namespace kestrune {

// A grid's selection as drag-to-select reads and writes it: whoever holds a grid's selection
// implements it and hands itself to the grid's PhotoSelectionInteraction. Main thread only.
class PhotoSelectionBinding {
public:
    virtual ~PhotoSelectionBinding() = default;

    virtual const std::set<std::string>& currentSelection() const = 0;
    // One write: takes out `change.toDeselect`, then adds `change.toSelect`.
    virtual void applySelectionChange(const PhotoRangeSelection::Change& change) = 0;
};

}  // namespace kestrune

Q_DECLARE_INTERFACE(kestrune::PhotoSelectionBinding, "org.kestrune.PhotoSelectionBinding")
