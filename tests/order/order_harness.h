// Operations in any order: the common part of the harnesses that drive a
// page-language generator or a spooling filter through seeded random
// sequences of the operations a caller of the driver may issue, holding
// invariants rather than bytes.
//
// A sequence is a list of operations, each one line of text ("page 2 90",
// "failwrite 1"), so that a finding prints as lines that repeat it. A
// harness runs a sequence and answers the first invariant it broke (empty
// when it held them all); a broken sequence is shrunk (operations dropped
// one at a time, then in runs, while the same invariant still breaks)
// before it is printed.
//
// Environment: QV_ORDER_SEED seeds the sequences (default: a seed from
// the build, so that CI's slice changes with the commit), QV_ORDER_SEQUENCES
// sets how many a harness runs, QV_ORDER_OPERATIONS how long each is,
// QV_ORDER_OUT names a folder where each finding is written as a file, and
// QV_ORDER_REPEAT names such a file to run again alone.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ordertest {

struct Op {
    std::string name;          // "docstart", "page", ...
    std::vector<int> values;   // its numbers

    std::string text() const;
    bool operator==(const Op&) const = default;
};
using Sequence = std::vector<Op>;

// One operation a line; a line that is not an operation is skipped.
std::string sequenceText(const Sequence& sequence);
Sequence parseSequence(const std::string& text);

// What a run found: the invariant it broke ("" when none), where, and the
// figures it counts.
struct Verdict {
    std::string invariant;  // a short name, stable across runs: what shrinking keeps
    std::string detail;     // what happened, where
    bool broken() const { return !invariant.empty(); }
};

// The figures a harness prints at the end.
struct Tally {
    uint64_t sequences = 0;
    uint64_t operations = 0;
    uint64_t checks = 0;       // invariants checked, every kind
    uint64_t documents = 0;
    uint64_t failedWrites = 0;
    uint64_t alonesHeld = 0;   // documents held to their print alone
    uint64_t rendered = 0;     // of those, held through a render
    uint64_t findings = 0;
    std::string line() const;
};

// Drops operations while `broken` (which runs a candidate) still answers
// the same invariant; answers the shortest sequence found.
Sequence shrink(const Sequence& failing, const std::string& invariant,
                const std::function<Verdict(const Sequence&)>& run);

// The seed (QV_ORDER_SEED, else one from the build) and the counts, with
// `ciSequences` and `ciOperations` as CI's defaults.
uint32_t seed();
int sequenceCount(int ciSequences);
int operationCount(int ciOperations);

// A finding: prints the shrunk sequence (to repeat it, write it to a file
// and give QV_ORDER_REPEAT) and writes it into QV_ORDER_OUT when set.
// Answers the message for the test's failure.
std::string reportFinding(const std::string& harness, uint32_t sequenceSeed, const Verdict& verdict,
                          const Sequence& shrunk, std::size_t originalLength);

// QV_ORDER_REPEAT's sequence, when it is for this harness ("harness NAME"
// as its first line); empty otherwise.
bool repeatRequested(const std::string& harness, Sequence& sequence);

// A harness's run: QV_ORDER_REPEAT's sequence when it is this harness's,
// else `ciSequences` sequences of some `ciOperations` operations from the
// seed `base` (as the environment may change them), the first broken one
// shrunk and reported. `fresh` runs before each run of a sequence. The
// figures are the sequences drawn (not the shrinking's runs); printed at
// the end. Answers the failure's message, "" when every invariant held.
std::string runHarness(const std::string& harness, uint32_t base, int ciSequences, int ciOperations,
                       const std::function<Sequence(uint32_t seed, int length)>& generate,
                       const std::function<Verdict(const Sequence&)>& run, Tally& tally,
                       const std::function<std::string()>& extraFigures = nullptr);

}  // namespace ordertest
