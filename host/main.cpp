// qvprint: plays the graphics engine and the spooler for the driver module.
#include "driver_module.h"
#include "entry_names.h"
#include "printer_command.h"

#include "engine/testing.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine version qvprint presents to the driver.
constexpr ULONG kEngineVersion = DDI_DRIVER_VERSION_NT5;

const char kUsage[] =
    "usage: qvprint [--store DIR] COMMAND\n"
    "\n"
    "Plays the graphics engine and the spooler for the printer driver module\n"
    "qvdrv.so (found next to this program).\n"
    "\n"
    "Options:\n"
    "  --store DIR   the printer store: a directory with one folder per printer\n"
    "                (default: ./printers)\n"
    "  --help        show this text\n"
    "\n"
    "Commands:\n"
    "  entries       load and enable the driver, list its DDI entry points one a\n"
    "                line (position, engine function index, name), disable it\n"
    "  printer create NAME [--model MODEL]\n"
    "                make the printer NAME in the store from a printer model\n"
    "                (default model: pcl5e-600, a 600-dpi monochrome PCL 5e\n"
    "                printer with PJL; models are found in the folder \"models\"\n"
    "                next to qvprint, or in $QV_MODELS_DIR)\n"
    "\n"
    "Exit status 0 on success; otherwise nonzero with a one-line reason.\n";

int fail(const std::string& reason) {
    std::fprintf(stderr, "qvprint: %s\n", reason.c_str());
    return 1;
}

int listEntries() {
    DriverModule module;
    std::string error;
    if (!module.load(defaultModulePath(), error)) return fail(error);
    if (!module.enable(kEngineVersion, error)) return fail(error);
    const DRVENABLEDATA& ded = module.enableData();
    for (ULONG i = 0; i < ded.c; ++i) {
        std::printf("%lu %lu %s\n", static_cast<unsigned long>(i + 1),
                    static_cast<unsigned long>(ded.pdrvfn[i].iFunc), entryPointName(ded.pdrvfn[i].iFunc));
    }
    module.unload();
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write the list");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command;
    // The words after the command (other than the options above) are the
    // command's.
    std::vector<std::string> commandArgs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--store") {
            if (i + 1 >= args.size()) return fail("--store needs a directory");
            if (!QVEng_SetStoreDirectory(args[++i].c_str())) return fail("bad store directory '" + args[i] + "'");
        } else if (!command.empty()) {
            commandArgs.push_back(a);
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option '" + a + "' (see qvprint --help)");
        } else {
            command = a;
        }
    }
    if (command.empty()) return fail("no command given (see qvprint --help)");
    if (command == "entries") {
        if (!commandArgs.empty()) return fail("unexpected argument '" + commandArgs[0] + "' (see qvprint --help)");
        return listEntries();
    }
    if (command == "printer") return printerCommand(commandArgs);
    return fail("unknown command '" + command + "' (see qvprint --help)");
}
