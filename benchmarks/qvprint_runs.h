// What the benchmarks of whole jobs share: a scratch printer store with
// the printers of the models named, and runs of a program whose status and
// peak memory (its maximum resident set) they report.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace qvbench {

struct ProgramRun {
    int status = -1;
    bool stopped = false;  // ran out of its time and was killed
    double peakMB = 0;
};

// Runs a program, its output thrown away; stopped after `seconds` (0: never).
inline ProgramRun runProgram(const std::vector<std::string>& words, int seconds = 0) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ProgramRun result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        struct rusage usage {};
        for (;;) {
            const pid_t done = wait4(pid, &status, seconds > 0 ? WNOHANG : 0, &usage);
            if (done == pid) {
                result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                result.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
                break;
            }
            if (done < 0) break;
            if (!result.stopped && std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                result.stopped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// A scratch folder (removed with it) whose printer store holds one printer
// of each model named, made by `qvprint` and named after its model. The
// folder is made in `base` (/tmp unless given).
class ScratchPrinters {
public:
    ScratchPrinters(const char* prefix, const std::string& qvprint, const std::vector<std::string>& models,
                    const std::string& base = "/tmp")
        : qvprint_(qvprint) {
        std::string name = base + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(name.data())) return;
        dir_ = name;
        for (const std::string& model : models)
            if (runProgram({qvprint_, "--store", store(), "printer", "create", model, "--model", model}).status != 0)
                return;
        ready_ = true;
    }
    ~ScratchPrinters() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    ScratchPrinters(const ScratchPrinters&) = delete;
    ScratchPrinters& operator=(const ScratchPrinters&) = delete;

    bool ready() const { return ready_; }
    std::string store() const { return (dir_ / "printers").string(); }
    std::filesystem::path dir() const { return dir_; }
    // Prints the job on the printer into `stream`.
    ProgramRun print(const std::filesystem::path& job, const std::filesystem::path& stream, const std::string& printer,
                     int seconds = 0) const {
        return runProgram({qvprint_, "--store", store(), "print", job.string(), "-o", stream.string(), "--printer", printer},
                          seconds);
    }

private:
    std::string qvprint_;
    std::filesystem::path dir_;
    bool ready_ = false;
};

}  // namespace qvbench
