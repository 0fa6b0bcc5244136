// The platform layer's start-up: registers the module loader's class and
// starts the provider registry. One step of the driver's start-up; the exit
// callbacks undo it at driver disable.
#pragma once

namespace platform {

// Answers false at the first step that failed.
bool registerPlatformClasses();

}  // namespace platform
