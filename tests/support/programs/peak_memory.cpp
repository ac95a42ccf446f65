// Runs a program and writes the most memory it held resident, in bytes, to a file:
//   kestrune_peak_memory <report-file> <program> [arguments...]
// Its exit status is the program's (128 + the signal when one ended it). A test cannot measure
// this itself: a child started from the test's own large process inherits that process's resident
// high-water mark, while this small one hands its child almost nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: kestrune_peak_memory REPORT PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 2;
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (!report) return 2;
    std::fprintf(report, "%lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);
    if (std::fclose(report) != 0) return 2;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
