// Where the test programs find the build's programs, modules and models and
// the source tree: in QV_BIN_DIR and QV_SOURCE_DIR when they are set (ctest
// sets them), else in the folders the programs were built for, so a test
// program run by hand finds them too.
#pragma once

#include <filesystem>
#include <string>

namespace qvtest {

// The build's bin folder (qvprint, qvdrv.so, qvmodel, models/).
std::string binDir();
// The top of the source tree.
std::string sourceDir();
// A module built for the tests (the build's test-modules folder).
std::filesystem::path testModule(const std::string& fileName);
// The PCL interpreter that prints streams as pictures, or "" where there is
// none: QV_PCL6, else GhostPCL's pcl6 or gpcl6 on PATH, else
// ../shared/tools/pcl6 beside the source tree.
std::string pclInterpreter();
// The program `name` in the folders of PATH, as a shell finds it; "" when
// none of them has it.
std::string programOnPath(const std::string& name);
// Why a PCL render check is skipped when pclInterpreter() is "".
extern const char* const kNoPclInterpreter;

}  // namespace qvtest
