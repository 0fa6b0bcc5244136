// Fuzz target: printer-model descriptions (the .model files the model tool
// reads). The input is a description's text; one that reads is also built
// into the model's objects with the driver's classes, which are released
// again: the driver heap must hold as many blocks as before.
#include "fuzz_target.h"

#include "model_builder.h"
#include "model_description.h"

#include <string>

QV_FUZZ_TARGET(model_description) {
    qvfuzz::ensureRuntime();
    const std::size_t before = qvfuzz::liveHeapBlocks();
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        qvmodel::Description description;
        std::string error;
        if (qvmodel::parseDescription(text, description, error)) {
            qvmodel::BuiltModel model;
            (void)qvmodel::buildModel(description, model, error);
        }
    }
    qvfuzz::expectNoHeapGrowth(before, "model_description");
    return 0;
}
