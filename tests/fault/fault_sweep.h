// The fault sweeps' machinery: a job played through the driver module with
// the engine's allocation failing at the Nth allocation, or EngWritePrinter
// failing at its Nth call. Every run must end: no crash, no hang, every
// engine block given back (the driver heap's blocks are engine blocks, so a
// leak on its live list shows here; the sanitizer build adds its own
// checks), and a failure is reported as such with the device's mapped
// error; a run reported as printed has the whole stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"

namespace faulttest {

// What the device maps its status codes to (engine errors).
constexpr ULONG kNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY
constexpr ULONG kCancelled = 1223;     // a short spooler write: the job is cancelled
constexpr ULONG kNotConnected = 1906;  // a later call after the device aborted

// Which allocations a sweep fails: every one while a run has at most
// `runs` of them; past that, every one up to `everyUpTo`, then every Nth so
// that the sweep keeps to about `runs` runs. The step is printed.
// With `sampled` set, the points past `everyUpTo` are instead that many
// drawn at random from a seed that changes with the commit (QV_SWEEP_SEED
// repeats one).
struct SweepPoints {
    uint64_t everyUpTo;
    uint64_t runs;
    uint64_t sampled = 0;
};

// The sanitizer build runs a job some ten times slower.
#if defined(__SANITIZE_ADDRESS__)
#define QV_SWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SWEEP_SANITIZED 1
#endif
#endif
#ifdef QV_SWEEP_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The sample job, its text included, has about 3900 allocations; a run
// takes some 6 ms in the normal build, which sweeps every one of them, and
// ten times that in the sanitizer build, which keeps to about 1500 runs so
// that a sweep stays within a few minutes there on a busy machine.
constexpr SweepPoints kFullSweep{400, kSanitized ? 1500u : 4000u};

// A seed for a sample: the environment variable's value when set, else one
// from the commit the tests run in.
unsigned commitSeed(const char* variable);

// Where the closing that PCL XL and PostScript write when a job is
// abandoned (its downloaded fonts removed, the session ended) begins at the
// end of a stream; the stream's size when it ends otherwise.
std::size_t abortClosingStart(const std::string& stream);

struct Played {
    bool opened = false;
    std::string openError;
    JobReport report;
    std::string output;
};

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the printer the jobs print on one of `model` (SetUp makes one of
    // the default model).
    void usePrinter(const std::string& model);
    // A job from its text, read as a file in the scratch folder (so that its
    // images are found and read); fails the test when it does not parse.
    job::JobDescription jobOf(const std::string& text);

    // Loads and enables the driver, plays the job (the sample job when none
    // is given), disables and unloads it.
    Played play() { return play(sample); }
    Played play(const job::JobDescription& job);

    // Plays the job with the engine's allocation failing at the Nth
    // allocation (and, `sticky`, at every one after it) for the sweep's
    // points up to the run's count; answers what the runs came to.
    std::string sweepAllocations(bool sticky) { return sweepAllocations(sticky, sample); }
    std::string sweepAllocations(bool sticky, const job::JobDescription& job, SweepPoints points = kFullSweep);
    // Plays the job with EngWritePrinter failing at each of its calls: every
    // run fails, says where the stream went and why, and keeps what was
    // written.
    void sweepWrites(const job::JobDescription& job);
    // Holds one run of a sweep to the whole run; answers its outcome.
    std::string checkRun(const Played& run, const Played& whole);
    // With QV_SWEEP_OUT=DIR, writes a run that failed its checks into DIR:
    // the job, the whole stream, the run's stream and what the run came to.
    void keepFinding(const job::JobDescription& job, const Played& run, const Played& whole, uint64_t n) const;
    // The spool files and stream files (beside the output) a run left
    // behind, by name; empty when none.
    std::string leftovers() const;

    hosttest::Store store;
    std::string printer = "office";
    job::JobDescription sample;
    std::string output;
    int64_t liveBefore = 0;
};

}  // namespace faulttest
