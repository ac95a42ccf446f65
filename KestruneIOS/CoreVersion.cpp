// Keeps kestrune_core a real archive while it has no subsystem sources of its own.
namespace kestrune {
const char* coreVersion() { return "0.1.0"; }
}  // namespace kestrune
