/*
 * Supplies the empty body behind the start-up sequence's shortcut refresh call.
 */
#include "app/KestruneAppShortcuts.hpp"

namespace kestrune {

void KestruneAppShortcuts::updateAppShortcutParameters() {}

}  // namespace kestrune
