// The driver's start-up of the layers: one step a layer, each starting its
// services or registering its classes with the class factory, run by the
// run time in the order the layers depend on each other. DrvEnableDriver
// starts the run time with it; so do the test programs and the model tool,
// which run the driver's code without enabling the driver.
#pragma once

#include "runtime/runtime.h"

#include <cstddef>

namespace driver {

// The table of layer start-ups, in order; the first slot stays empty.
extern const runtime::Initializer kLayerStartups[];
extern const std::size_t kLayerStartupCount;

// Starts the run time with the layer start-ups. Answers as
// runtime::startRuntime: 0 when a layer failed (the caller then stops the
// run time again, which undoes what was started).
int startLayers();

}  // namespace driver
