/*
 * Registers the PCL layer by handing an ordered table of steps, generator before PJL writer, to
 * the runtime.
 */
#include "pcl/pcl_classes.h"

#include "pcl/pcl5e.h"
#include "pcl/pjl.h"
#include "runtime/runtime.h"

#include <iterator>

namespace pcl {

namespace {

const runtime::Initializer kSteps[] = {
    registerPcl5eClasses,
    registerPjlClasses,
};

}  // namespace

bool registerPclClasses() { return runtime::runInitialisers(kSteps, std::size(kSteps)); }

}  // namespace pcl
