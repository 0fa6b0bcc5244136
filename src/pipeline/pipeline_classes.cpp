/*
 * Runs the registration steps through runtime::runInitialisers and returns its answer.
 */
#include "pipeline/pipeline_classes.h"

#include "pipeline/command_composite_on_disk.h"
#include "pipeline/peripheral_composite.h"
#include "runtime/runtime.h"

#include <iterator>

namespace pipeline {

namespace {

// A new step needs just an entry here; std::size supplies the count.
const runtime::Initializer kSteps[] = {
    registerPeripheralChainClasses,
    registerCommandCompositeOnDiskClasses,
};

}  // namespace

bool registerPipelineClasses() { return runtime::runInitialisers(kSteps, std::size(kSteps)); }

}  // namespace pipeline
