// qvmodel: writes a printer model, described in a .model file, as a printer
// of a printer store: the printer's data file, its default printer-data
// values and the spooler file (driver, port, forms) that qvprint reads when
// it creates a printer from the model. Run at build time:
//
//   qvmodel DESCRIPTION STORE NAME     writes STORE/NAME/
//
// It also installs a font-list file as a mass-storage font source of a
// printer of a store (`qvprint printer fonts` runs it):
//
//   qvmodel fonts STORE PRINTER SOURCE FILE
//
// and puts right what an install killed before it ended left behind:
//
//   qvmodel fonts-recover STORE PRINTER
#include <cstdio>
#include <string>

#include "font_install.h"
#include "model_builder.h"
#include "model_description.h"
#include "entry/layer_startups.h"
#include "runtime/runtime.h"

namespace {

// The font commands run for `qvprint printer fonts`: their messages are
// the command's the user gave.
constexpr const char* kFontsCommand = "qvprint";

int installFonts(char** argv) {
    if (!driver::startLayers()) {
        std::fprintf(stderr, "%s: the driver's run time did not start\n", kFontsCommand);
        return 1;
    }
    std::string report, error;
    const bool installed = qvmodel::installFontList(argv[2], argv[3], argv[4], argv[5], report, error);
    while (runtime::runtimeRunning()) runtime::stopRuntime();
    if (!installed) {
        std::fprintf(stderr, "%s: %s\n", kFontsCommand, error.c_str());
        return 1;
    }
    std::printf("%s\n", report.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int recoverFonts(char** argv) {
    std::string report, error;
    if (!qvmodel::recoverPrinter(argv[2], argv[3], report, error)) {
        std::fprintf(stderr, "%s: %s\n", kFontsCommand, error.c_str());
        return 1;
    }
    std::printf("%s\n", report.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] = "usage: qvmodel DESCRIPTION STORE NAME\n"
                                 "       qvmodel fonts STORE PRINTER SOURCE FILE\n";
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 6 && std::string(argv[1]) == "fonts") return installFonts(argv);
    if (argc == 4 && std::string(argv[1]) == "fonts-recover") return recoverFonts(argv);
    if (argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    qvmodel::Description description;
    std::string error;
    if (!qvmodel::readDescription(argv[1], description, error)) {
        std::fprintf(stderr, "qvmodel: %s\n", error.c_str());
        return 1;
    }
    if (!driver::startLayers()) {
        std::fprintf(stderr, "qvmodel: the driver's run time did not start\n");
        return 1;
    }
    const bool written = qvmodel::writeModel(description, argv[2], argv[3], error);
    while (runtime::runtimeRunning()) runtime::stopRuntime();
    if (!written) {
        std::fprintf(stderr, "qvmodel: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
