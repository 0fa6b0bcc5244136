// The fault sweeps' machinery: a job played through the driver module with
// the engine's allocation failing at the Nth allocation, or EngWritePrinter
// failing at its Nth call. Every run must end: no crash, no hang, every
// engine block given back (the driver heap's blocks are engine blocks, so a
// leak on its live list shows here; the sanitizer build adds its own
// checks), and a failure is reported as such with the device's mapped
// error; a run reported as printed has the whole stream.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "write_probe.h"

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

// Where the closing that the page languages write when a job is abandoned
// (its downloaded fonts removed; for PCL XL the session ended) begins at
// the end of a stream; the stream's size when it ends otherwise.
std::size_t abortClosingStart(const std::string& stream);

// What write sweeps came to: the runs, the writes failed, where each
// failure came (by the kind of handler it came in) and the runs whose
// failure no entry point answered ("lost": the job was reported as
// printed by every call, or failed only for the output file) or a later
// one answered than the one during which the write failed ("late": the
// call in progress answered success after its stream's write failed).
struct WriteTally {
    uint64_t jobs = 0;
    uint64_t writes = 0;  // writes of the jobs' whole runs
    uint64_t runs = 0;    // runs with a write failed
    uint64_t lostRuns = 0, lateRuns = 0;
    std::array<uint64_t, kHandlerKinds> landed{};
    std::array<uint64_t, kHandlerKinds> lost{};
    std::array<uint64_t, kHandlerKinds> late{};
    // The first few lost or late runs, described.
    static constexpr std::size_t kKeptFindings = 8;
    std::vector<std::string> findings;

    void add(const WriteTally& other);
    // A table of the kinds: failures landed, lost, late (only the kinds
    // reached unless `all`).
    std::string table(bool all = true) const;
};

// A job's whole stream as a failed run's is held to: the driver numbers
// its soft fonts on from job to job (the numbers live as long as the
// process), so the bytes that differ between two whole runs of the job
// (a number's every digit, the bytes of a font header made from it) may
// differ in a run.
struct WholeStream {
    WholeStream() = default;
    WholeStream(const std::string& first, const std::string& second);
    // How many of the run's first bytes are the whole stream's (the run's
    // size when it is a beginning of it).
    std::size_t beginningUpTo(const std::string& run) const;

    std::string bytes;
    std::vector<bool> variable;
    bool consistent = true;  // the two runs had the same size
};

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
    // Plays the job with EngWritePrinter failing at each of its calls, once
    // and from that call on: every run fails, an entry point answers the
    // failure (the one during which the write failed), the job says where
    // the stream went and why, what was written is a beginning of the
    // whole stream and nothing is left behind. Answers where the failures
    // came and which were lost; the test fails on each lost or late one.
    // `name` names the job in findings (QV_SWEEP_OUT); `only`, when given,
    // the writes failed (counting from 1), none else.
    WriteTally sweepWrites(const job::JobDescription& job, const std::string& name = "",
                           const std::vector<uint64_t>* only = nullptr);
    // Prints what the sweeps came to and fails the test on each failure
    // lost or answered late (the first few described).
    void expectNoneLost(const WriteTally& tally);
    // Holds one run of a write sweep: false when its failure was lost or
    // answered late (`finding` says how); the other checks fail the test.
    bool checkWriteRun(const Played& run, const WholeStream& whole, const WriteSite& site, std::string& finding);
    // The job played twice whole: the first run, and the stream to hold
    // failed runs to.
    WholeStream playWhole(const job::JobDescription& job, Played& whole);
    // With QV_SWEEP_OUT=DIR, writes a run that lost its failure into DIR:
    // the job as a file that repeats it (tools/fault-sweeps --repeat) and a
    // line of what happened in writes.findings.
    void keepWriteFinding(const job::JobDescription& job, const std::string& name, WriteFault fault, uint64_t n,
                          const std::string& finding) const;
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
