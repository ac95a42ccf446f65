/*
 * Replaces the session state as one value, stored before stateChanged so that listeners read the
 * new one.
 */
#include "ZorvaneSharePreviewContext.hpp"

namespace kestrune {

void ZorvaneSharePreviewContext::setState(const State& state) {
    if (state == state_) return;
    state_ = state;
    Q_EMIT stateChanged();
}

}  // namespace kestrune

#include "moc_ZorvaneSharePreviewContext.cpp"
