// kestrune-thumbnailer: the desktop's thumbnailer for `.vessa` archives. See VessaThumbnailer.
#include "thumbnailer/ThumbnailerArguments.hpp"
#include "thumbnailer/VessaThumbnailError.hpp"
#include "thumbnailer/ui/VessaThumbnailer.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Hostile files get their decode cut short on top of the decoder's own pixel limits: a thumbnail
// that takes longer than this is not worth waiting for.
constexpr rlim_t kCpuSeconds = 30;

// Nor can any decoder fault take the machine's memory: an allocation beyond this fails, and the
// photo is refused. File managers run several thumbnailers at once. AddressSanitizer reserves
// terabytes of address space for its own records, so a sanitized build goes without.
#if defined(__SANITIZE_ADDRESS__)
constexpr rlim_t kAddressSpaceBytes = RLIM_INFINITY;
#else
constexpr rlim_t kAddressSpaceBytes = rlim_t{1} << 30;
#endif

void limitAddressSpace() {
    rlimit limit{};
    if (kAddressSpaceBytes == RLIM_INFINITY || ::getrlimit(RLIMIT_AS, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= kAddressSpaceBytes) return;
    limit.rlim_cur = kAddressSpaceBytes;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_AS, &limit);
}

void limitCpuTime() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kCpuSeconds) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= kCpuSeconds) return;
    limit.rlim_cur = kCpuSeconds;
    ::setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kestrune::ThumbnailerArguments::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments) {
        std::fputs(kestrune::ThumbnailerArguments::kUsage, stderr);
        return 2;
    }
    limitCpuTime();
    limitAddressSpace();
    try {
        kestrune::VessaThumbnailer::makeThumbnail(arguments->input, arguments->output, arguments->size);
        return 0;
    } catch (const kestrune::VessaThumbnailError& error) {
        std::fprintf(stderr, "%s\n", error.errorDescription().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrune-thumbnailer: %s\n", error.what());
    }
    return 1;
}
