/*
 * Runs the layer's registration steps from a table; a further class group is added as another
 * entry.
 */
#include "winnt/winnt_classes.h"

#include "winnt/spooler_provider.h"
#include "runtime/runtime.h"

#include <iterator>

namespace winnt {

namespace {

const runtime::Initializer kSteps[] = {
    registerSpoolerProviderClasses,
};

}  // namespace

bool registerWinntClasses() { return runtime::runInitialisers(kSteps, std::size(kSteps)); }

}  // namespace winnt
