/*
 * Lists the platform layer's start-up steps in one table, whose length follows its entries, and
 * has runInitialisers work through it.
 */
#include "platform/platform_classes.h"

#include "platform/dynamic_library.h"
#include "platform/provider_registry.h"
#include "runtime/runtime.h"

#include <iterator>

namespace platform {

namespace {

const runtime::Initializer kSteps[] = {
    registerDynamicLibraryClasses,
    startProviderRegistry,
};

}  // namespace

bool registerPlatformClasses() { return runtime::runInitialisers(kSteps, std::size(kSteps)); }

}  // namespace platform
