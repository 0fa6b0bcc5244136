/*
 * Gives the fuzz targets a driver run time started once, a scratch folder and a check on the
 * driver heap. A target that checks the heap calls ensureRuntime, takes liveHeapBlocks, does its
 * work and passes that count to expectNoHeapGrowth. The target list, start flag and folder are
 * function-local statics, made at first use and shared afterwards.
 */
#include "fuzz_target.h"

#include "entry/layer_startups.h"
#include "engine/testing.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qvfuzz {

std::vector<Target>& replayTargets() {
    // Targets register from static initializers in other files, whose order is not fixed; a local
    // static exists by the first call.
    static std::vector<Target> targets;
    return targets;
}

// The result lets QV_FUZZ_TARGET register through a static's initializer. Only the name's pointer
// is kept, so it must outlive the list.
bool registerTarget(const char* name, TargetFunction run) {
    replayTargets().push_back(Target{name, run});
    return true;
}

void ensureRuntime() {
    static const bool started = [] {
        QVEng_SetDebugOutput(0);
        if (runtime::runtimeRunning()) return true;
        if (!driver::startLayers()) {
            std::fprintf(stderr, "qvfuzz: the driver's run time did not start\n");
            std::abort();
        }
        return true;
    }();
    (void)started;
}

namespace {
struct Scratch {
    std::string path;
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvfuzz-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            std::perror("qvfuzz: cannot make a scratch folder");
            std::abort();
        }
        path = buffer.data();
    }
    ~Scratch() {
        // With an error code remove_all reports failure without throwing, which would terminate
        // the process from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
}  // namespace

const std::string& scratchDirectory() {
    static Scratch scratch;
    return scratch.path;
}

std::size_t liveHeapBlocks() { return runtime::liveBlockCount(); }

void expectNoHeapGrowth(std::size_t before, const char* what) {
    const std::size_t after = runtime::liveBlockCount();
    // A drop in the count fails too, not just growth.
    if (after == before) return;
    std::fprintf(stderr, "qvfuzz: %s: the driver heap holds %zu live blocks, %zu before\n", what, after, before);
    // The newest blocks first, with the code that asked for them.
    struct Shown {
        // From 100 to 130 blocks lists 20; from 100 to 97 lists none, as the unsigned difference
        // would wrap.
        std::size_t left;
    } shown{after > before ? std::min<std::size_t>(after - before, 20) : 0};
    runtime::forEachLiveBlock(
        [](const runtime::LiveBlock& block, void* context) {
            auto* s = static_cast<Shown*>(context);
            if (s->left == 0) return;
            --s->left;
            Dl_info info{};
            // The offset from the module's load base stays comparable between runs when load
            // addresses change.
            const bool named = dladdr(block.caller, &info) && info.dli_fname;
            std::fprintf(stderr, "  block of %u bytes from %p (%s+%#lx)\n", block.size, block.caller,
                         named ? info.dli_fname : "?",
                         named ? static_cast<unsigned long>(static_cast<const char*>(block.caller) -
                                                            static_cast<const char*>(info.dli_fbase))
                               : 0ul);
        },
        &shown);
    std::abort();
}

}  // namespace qvfuzz
