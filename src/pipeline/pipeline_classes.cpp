#include "pipeline/pipeline_classes.h"

#include "pipeline/peripheral_composite.h"
#include "runtime/runtime.h"

#include <iterator>

namespace pipeline {

namespace {

const runtime::Initializer kSteps[] = {
    registerPeripheralChainClasses,
};

}  // namespace

bool registerPipelineClasses() { return runtime::runInitialisers(kSteps, std::size(kSteps)); }

}  // namespace pipeline
