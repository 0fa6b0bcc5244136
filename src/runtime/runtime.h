// Start and stop of the run time: the heap, the static-initialiser table
// run at driver enable and the exit-callback list run at driver disable.
#pragma once

#include <cstddef>

namespace runtime {

using Initializer = void (*)();
using ExitCallback = void (*)();

// Starts the heap and the exit list, then runs the initialiser table in
// order. Answers 1, or 0 when an initialiser could not register its exit
// callback (the caller then stops the run time again). Starting a running
// run time only counts one more start.
int startRuntime();
// Undoes one start; the last one runs the exit callbacks (last registered
// first) and stops the heap. Answers 1.
int stopRuntime();
bool runtimeRunning();

// Appends a function to the exit list. Answers 0, or -1 when the table
// cannot grow (the function is then not registered).
int atexit(ExitCallback function);

// Runs `count` slots of an initialiser table in order, skipping null slots.
void runInitialisers(const Initializer* table, std::size_t count);
// Runs and forgets the exit callbacks, the last registered first.
void runExitCallbacks();

// Exit list inspection for tests.
std::size_t exitCallbackCount();
std::size_t exitCallbackCapacity();

// The driver's initialiser table (initializers.cpp).
extern const Initializer kInitializers[];
extern const std::size_t kInitializerCount;

}  // namespace runtime
