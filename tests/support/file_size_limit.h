// Writes that fail on their way to the disk, as on a full disk: a body run
// in a child process whose files may not grow past a limit (a write past it
// fails instead of raising the signal).
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

// The child's exit code (the body's answer), or -1 when it did not exit
// normally or could not be started.
inline int runUnderFileSizeLimit(uint64_t bytes, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace qvtest
