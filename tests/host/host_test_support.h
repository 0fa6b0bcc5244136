// Helpers of the end-to-end host tests: a fresh printer store per test, a
// run of the qvprint program, and files read whole.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/testing.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

namespace hosttest {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
};

inline std::string quoted(const std::string& word) { return "'" + word + "'"; }

using qvtest::binDir;
using qvtest::sourceDir;

// Runs qvprint with `args` (shell words) after an optional environment
// assignment; stdout and stderr are in the output (stderr alone when
// `errorsOnly`).
inline Outcome qvprint(const std::string& args, const std::string& environment = "", bool errorsOnly = false) {
    Outcome run;
    if (binDir().empty()) return run;
    const std::string command = environment + " " + quoted(binDir() + "/qvprint") + " " + args +
                                (errorsOnly ? " 2>&1 >/dev/null" : " 2>&1");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder that is the engine's printer store while it lives.
class Store : public qvtest::ScratchStore {
public:
    Store() : ScratchStore("printers") {}

    // The scratch folder; the printers live in its "printers" folder.
    fs::path path() const { return ScratchStore::path(); }
    fs::path printers() const { return store(); }
    std::string storeOption() const { return "--store " + quoted(printers().string()); }
};

}  // namespace hosttest
