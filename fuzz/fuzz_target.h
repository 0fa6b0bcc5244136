// The frame of the fuzz targets. A target file writes its entry once:
//
//   QV_FUZZ_TARGET(job_description) { ...use data[0..size)...; return 0; }
//
// In a libFuzzer build that is LLVMFuzzerTestOneInput; in the corpus replay
// (QV_FUZZ_REPLAY, the test program test_fuzz_replay) it is a function
// registered under its name, so several targets live in one program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvfuzz {

using TargetFunction = int (*)(const uint8_t* data, std::size_t size);

struct Target {
    const char* name;
    TargetFunction run;
};

// The targets linked into the replay program, in registration order.
std::vector<Target>& replayTargets();
bool registerTarget(const char* name, TargetFunction run);

// Starts the driver's run time once (the class factory with every
// registered class) and silences the engine's debug output; a no-op when
// the run time runs already (the replay program starts it itself).
void ensureRuntime();

// A scratch folder of this process, made once (under $TMPDIR or /tmp) and
// removed at exit.
const std::string& scratchDirectory();

// Checks that the driver heap holds as many live blocks as at `before`;
// aborts with a report otherwise (a leak the sanitizers cannot see, as the
// heap keeps every block on its list).
void expectNoHeapGrowth(std::size_t before, const char* what);
std::size_t liveHeapBlocks();

}  // namespace qvfuzz

#ifdef QV_FUZZ_REPLAY
#define QV_FUZZ_TARGET(name)                                                                              \
    static int qvfuzzRun_##name(const uint8_t* data, std::size_t size);                                   \
    [[maybe_unused]] static const bool qvfuzzRegistered_##name = qvfuzz::registerTarget(#name, qvfuzzRun_##name); \
    static int qvfuzzRun_##name(const uint8_t* data, std::size_t size)
#else
#define QV_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
#endif
