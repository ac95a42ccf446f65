/*
 * Supplies the single task-local slot that every caller of current() shares, created on first
 * call.
 */
#include "share-client/ZorvaneShareRequestScope.hpp"

namespace kestrune {

const TaskLocal<ZorvaneShareRequestScope::Context>& ZorvaneShareRequestScope::current() {
    static const TaskLocal<Context> scope;
    return scope;
}

}  // namespace kestrune
