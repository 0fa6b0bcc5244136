/*
 * Draws, runs and reports operation sequences for a harness that supplies its generator and runner
 * as callbacks. A sequence to repeat is looked for first; otherwise consecutive seeds each give
 * one sequence until a run breaks an invariant. That sequence is shrunk by rerunning shorter
 * copies, then reported as text that can be read back. Shrinking relies on the runner giving the
 * same verdict for the same sequence, so a run must not depend on what earlier runs left behind.
 */
#include "order_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ordertest {

std::string Op::text() const {
    std::string out = name;
    for (int v : values) out += " " + std::to_string(v);
    return out;
}

// To survive the way back through parseSequence(), a name must have no spaces, not start with '#'
// and not be "harness".
std::string sequenceText(const Sequence& sequence) {
    std::string out;
    for (const Op& op : sequence) out += op.text() + "\n";
    return out;
}

Sequence parseSequence(const std::string& text) {
    Sequence out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Op op;
        if (!(words >> op.name) || op.name == "harness" || op.name[0] == '#') continue;
        int v = 0;
        while (words >> v) op.values.push_back(v);
        out.push_back(op);
    }
    return out;
}

std::string Tally::line() const {
    auto n = [](uint64_t v) { return std::to_string(v); };
    std::string out =
        n(sequences) + " sequences, " + n(operations) + " operations, " + n(checks) + " invariant checks";
    // A harness of containers has no documents.
    if (documents) out += ", " + n(documents) + " documents";
    // The generators' figures; a filter's harness has none of them.
    if (alonesHeld) out += " (" + n(alonesHeld) + " held to their print alone, " + n(rendered) + " of them through a render)";
    if (failedWrites) out += ", " + n(failedWrites) + " failed writes";
    return out + ", " + n(findings) + " findings";
}

// Cuts chunks of falling size: 8 operations are tried in chunks of 4, then 2, then 1. A candidate
// that breaks a different invariant is rejected, which keeps the result about the original
// failure. A single operation comes back as it is, since its first chunk size would be 0.
Sequence shrink(const Sequence& failing, const std::string& invariant,
                const std::function<Verdict(const Sequence&)>& run) {
    Sequence best = failing;
    // Runs of operations first (halves, quarters, ...), then one at a time,
    // until no single operation can go.
    for (std::size_t chunk = best.size() / 2; chunk >= 1; chunk /= 2) {
        bool dropped = true;
        // A pass that dropped something is repeated at the same size, since a later drop can make
        // an earlier operation needless. This ends because each drop shortens best.
        while (dropped) {
            dropped = false;
            for (std::size_t at = 0; at + chunk <= best.size();) {
                Sequence candidate = best;
                candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at),
                                candidate.begin() + static_cast<std::ptrdiff_t>(at + chunk));
                if (run(candidate).invariant == invariant) {
                    best = candidate;
                    // The position stays put here: the operations after the cut have moved into
                    // its place.
                    dropped = true;
                } else {
                    at += chunk;
                }
            }
        }
        if (chunk == 1) break;
    }
    return best;
}

namespace {
// Unset, empty, non-numeric, zero and negative settings give the fallback; "12x" gives 12.
int fromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? static_cast<int>(value) : fallback;
}
}  // namespace

uint32_t seed() {
    if (const char* text = std::getenv("QV_ORDER_SEED"); text && *text)
        return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    // Changes with every build, so that CI's slice walks new sequences.
    uint32_t h = 2166136261u;
    // FNV-1a over the date and time this file was compiled, wrapping at 32 bits, so runs of one
    // binary share a seed.
    for (const char* p = __DATE__ __TIME__; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return h;
}

int sequenceCount(int ciSequences) { return fromEnvironment("QV_ORDER_SEQUENCES", ciSequences); }
int operationCount(int ciOperations) { return fromEnvironment("QV_ORDER_OPERATIONS", ciOperations); }

std::string reportFinding(const std::string& harness, uint32_t sequenceSeed, const Verdict& verdict,
                          const Sequence& shrunk, std::size_t originalLength) {
    // The harness line comes first because repeatRequested() compares the whole first line; the
    // '#' lines are skipped on reading.
    std::string text = "harness " + harness + "\n# seed " + std::to_string(sequenceSeed) + ": " + verdict.invariant +
                       ": " + verdict.detail + "\n# shrunk from " + std::to_string(originalLength) + " to " +
                       std::to_string(shrunk.size()) + " operations\n" + sequenceText(shrunk);
    if (const char* out = std::getenv("QV_ORDER_OUT"); out && *out) {
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
        std::ofstream(std::string(out) + "/" + harness + "-" + std::to_string(sequenceSeed) + ".seq") << text;
    }
    std::printf("[ order    ] finding:\n%s", text.c_str());
    return text;
}

// When the file cannot be read or names another harness, sequence is left untouched and
// runHarness() goes on to its seeded run.
bool repeatRequested(const std::string& harness, Sequence& sequence) {
    const char* path = std::getenv("QV_ORDER_REPEAT");
    if (!path || !*path) return false;
    std::ifstream in(path);
    std::string first;
    if (!std::getline(in, first) || first != "harness " + harness) return false;
    std::stringstream rest;
    rest << in.rdbuf();
    sequence = parseSequence(rest.str());
    return true;
}

std::string runHarness(const std::string& harness, uint32_t base, int ciSequences, int ciOperations,
                       const std::function<Sequence(uint32_t seed, int length)>& generate,
                       const std::function<Verdict(const Sequence&)>& run, Tally& tally,
                       const std::function<std::string()>& extraFigures) {
    Sequence repeat;
    if (repeatRequested(harness, repeat)) {
        const Verdict v = run(repeat);
        return v.broken() ? v.invariant + ": " + v.detail : std::string();
    }
    std::string failure;
    const int sequences = sequenceCount(ciSequences);
    const int length = operationCount(ciOperations);
    for (int n = 0; n < sequences && failure.empty(); ++n) {
        const uint32_t sequenceSeed = base + static_cast<uint32_t>(n);
        const Sequence sequence = generate(sequenceSeed, length);
        const Verdict v = run(sequence);
        if (!v.broken()) continue;
        ++tally.findings;
        // The runner may count into this same tally, so the figures are saved once the finding is
        // counted and put back after the shrinking.
        const Tally before = tally;
        const Sequence shrunk = shrink(sequence, v.invariant, run);
        // Run once more so that the detail describes the shrunk sequence, whose operations are
        // numbered differently from the original's.
        const Verdict again = run(shrunk);
        tally = before;
        failure = reportFinding(harness, sequenceSeed, again.broken() ? again : v, shrunk, sequence.size());
    }
    std::printf("[ order    ] %s, seed %u: %s%s\n", harness.c_str(), base, tally.line().c_str(),
                extraFigures ? extraFigures().c_str() : "");
    return failure;
}

}  // namespace ordertest
