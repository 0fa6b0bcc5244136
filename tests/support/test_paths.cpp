/*
 * Finds the folders and programs the tests need: non-empty environment variables come first, then
 * the paths built in at compile time or, for programs, a search of PATH.
 */
#include "support/test_paths.h"

#include <unistd.h>

#include <cstdlib>

namespace qvtest {

const char* const kNoPclInterpreter =
    "no PCL interpreter (looked for QV_PCL6, pcl6 and gpcl6 on PATH, ../shared/tools/pcl6 beside the source tree): "
    "the PCL render check is skipped";

namespace {

std::string fromEnvironment(const char* variable, const char* built) {
    if (const char* dir = std::getenv(variable); dir && *dir) return dir;
    return built;
}

bool isProgram(const std::filesystem::path& path) {
    std::error_code error;
    // Folders can carry execute permission too, hence the test for a regular file. The error code
    // makes a missing path answer false instead of throwing.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string folders = path;
    // An empty entry means the current folder. Letting start equal the size keeps a trailing one:
    // "/bin:" gives "/bin" and then ".".
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end == start ? std::string(".") : folders.substr(start, end - start);
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (isProgram(candidate)) return candidate.string();
        start = end + 1;
    }
    return {};
}

std::string binDir() { return fromEnvironment("QV_BIN_DIR", QV_TEST_BIN_DIR); }

std::string sourceDir() { return fromEnvironment("QV_SOURCE_DIR", QV_TEST_SOURCE_DIR); }

std::filesystem::path testModule(const std::string& fileName) {
    return std::filesystem::path(binDir()) / ".." / "test-modules" / fileName;
}

// tools/run-tests looks in the same order (and hands the tests what it
// found in QV_PCL6), so the interpreter it names is the one they use.
std::string pclInterpreter() {
    // A path set here is returned as it stands; only the candidates below are tested.
    if (const char* path = std::getenv("QV_PCL6"); path && *path) return path;
    for (const char* name : {"pcl6", "gpcl6"})
        if (std::string found = programOnPath(name); !found.empty()) return found;
    const std::string beside = sourceDir() + "/../shared/tools/pcl6";
    // An empty result means that no interpreter was found.
    return isProgram(beside) ? beside : std::string();
}

}  // namespace qvtest
