// qvmodel: writes a printer model, described in a .model file, as a printer
// of a printer store: the printer's data file, its default printer-data
// values and the spooler file (driver, port, forms) that qvprint reads when
// it creates a printer from the model. Run at build time:
//
//   qvmodel DESCRIPTION STORE NAME     writes STORE/NAME/
#include <cstdio>
#include <string>

#include "model_builder.h"
#include "model_description.h"
#include "entry/layer_startups.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qvmodel DESCRIPTION STORE NAME\n");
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
