#include "support/test_paths.h"

#include <cstdlib>

namespace qvtest {

namespace {

std::string fromEnvironment(const char* variable, const char* built) {
    if (const char* dir = std::getenv(variable); dir && *dir) return dir;
    return built;
}

}  // namespace

std::string binDir() { return fromEnvironment("QV_BIN_DIR", QV_TEST_BIN_DIR); }

std::string sourceDir() { return fromEnvironment("QV_SOURCE_DIR", QV_TEST_SOURCE_DIR); }

std::filesystem::path testModule(const std::string& fileName) {
    return std::filesystem::path(binDir()) / ".." / "test-modules" / fileName;
}

std::string pclInterpreter() {
    if (const char* path = std::getenv("QV_PCL6"); path && *path) return path;
    const std::string local = sourceDir() + "/../shared/tools/pcl6";
    if (std::filesystem::exists(local)) return local;
    const std::string shared = "/work/shared/tools/pcl6";
    return std::filesystem::exists(shared) ? shared : std::string();
}

}  // namespace qvtest
