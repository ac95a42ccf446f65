/*
 * Reports zero margins, the value a default-constructed QMarginsF holds.
 */
#include "platform/ui/KeyWindowSafeAreaInsets.hpp"

namespace kestrune {

QMarginsF keyWindowSafeAreaInsets() {
    return {};
}

}  // namespace kestrune
