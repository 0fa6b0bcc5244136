// Start and stop of the run time: the heap, the table of start-up steps
// run at driver enable and the exit-callback list run at driver disable.
// The run time knows no layer above it: the caller hands it the steps (the
// driver's table of layer start-ups, entry/layer_startups.h).
#pragma once

#include <cstddef>

namespace runtime {

// A start-up step: starts a service or registers classes, and registers
// with atexit the exit callback that undoes it. Answers false when it
// failed; what it and the steps before it started is then undone by the
// exit callbacks when the caller stops the run time again.
using Initializer = bool (*)();
using ExitCallback = void (*)();

// Starts the heap and the exit list, then runs the `count` steps of the
// table in order. Answers 1, or 0 when a step failed or could not register
// its exit callback (the caller then stops the run time again, which undoes
// what was started). Starting a running run time only counts one more start
// and runs no step.
int startRuntime(const Initializer* table, std::size_t count);
// Undoes one start; the last one runs the exit callbacks (last registered
// first) and stops the heap. Answers 1.
int stopRuntime();
bool runtimeRunning();

// Appends a function to the exit list. Answers 0, or -1 when the table
// cannot grow (the function is then not registered).
int atexit(ExitCallback function);

// Runs `count` slots of a table of steps in order, skipping null slots, up
// to the first step that fails. Answers false when one failed.
bool runInitialisers(const Initializer* table, std::size_t count);
// Runs and forgets the exit callbacks, the last registered first.
void runExitCallbacks();

// Exit list inspection for tests.
std::size_t exitCallbackCount();
std::size_t exitCallbackCapacity();

}  // namespace runtime
