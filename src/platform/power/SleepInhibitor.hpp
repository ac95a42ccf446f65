#pragma once

namespace kestrune {

// Keeps the machine from sleeping while held. Both calls come from the main thread and return at
// once; an implementation that asks the system asynchronously must release what it is granted
// after a release() that came first.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    virtual void acquire() = 0;
    virtual void release() = 0;
};

}  // namespace kestrune
