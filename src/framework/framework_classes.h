// The framework layer's start-up: opens the class factory, then registers
// the framework's classes with it. One step of the driver's start-up; each
// group's exit callback removes it again at driver disable.
#pragma once

namespace framework {

// Answers false at the first step that failed (what ran before it is undone
// by the run time's exit callbacks when the start-up is stopped).
bool registerFrameworkClasses();

}  // namespace framework
