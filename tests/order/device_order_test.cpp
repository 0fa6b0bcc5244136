// The device driven through seeded random sequences of the calls the
// engine makes into it: documents and pages back to back, drawing calls of
// several kinds (fills, strokes, blits of a source without bits) with a
// black brush or with a pattern brush that no paint can be made of, the
// manual-duplex break, documents ended or abandoned, and the chain failing
// the command of any call. The invariants:
//
//   own      a call answers its own failure and only its own: one that
//            answers failure met a failure (the chain failed its command,
//            or its own brush could not be made), or came after the
//            device had stopped the job;
//   answered a call whose command the chain failed answers failure (an
//            abandoned document's end excepted: it ends quietly); the
//            break answers DDI_ERROR, never the 0 of "no manual duplex";
//   printed  a document in which a call failed never ends as printed.
//
// CI runs a seeded slice (QV_ORDER_SEED repeats it); tools/order-check
// runs it long. What it leaves out: text and images with bits (their own
// tests and the write sweep), banding, the chain's own generators (the
// chain here is a recording stand-in; the generator and job harnesses
// drive real ones), and the escapes other than the break.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "order_harness.h"
#include "winnt/engine_path.h"
#include "winnt/escape_bench.h"

namespace qvt_device_order_test {

namespace {

using ordertest::Op;
using ordertest::Sequence;
using ordertest::Verdict;

// The device the engine's brush realization goes to while a bench lives.
GDeviceNT* g_device = nullptr;
BOOL realize(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch) {
    return g_device ? g_device->realizeBrush(pbo, pattern, mask, xlate, hatch) : FALSE;
}

constexpr FIX fx(LONG v) { return v * 16; }

// A closed quadrilateral, or an open line, as an engine path.
PATHOBJ* makePath(int shape) {
    PATHOBJ* ppo = EngCreatePath();
    const LONG x = 20 + 40 * (shape % 4);
    PATHOBJ_bMoveTo(ppo, POINTFIX{fx(x), fx(20)});
    POINTFIX to[] = {{fx(x + 100), fx(20)}, {fx(x + 100), fx(70)}, {fx(x), fx(70)}};
    PATHOBJ_bPolyLineTo(ppo, to, shape % 2 ? 1 : 3);
    if (shape % 2 == 0) PATHOBJ_bCloseFigure(ppo);
    return ppo;
}

// The device on the bench: a recording chain that can fail the command of
// any call, a manual-duplex stage, duplex on, and the two brushes.
class Bench {
public:
    Bench() {
        bench_.chain->duplexStage = new GPeripheral;
        bench_.chain->duplexStage->activate();
        device().setValue(driver::kDocumentGroup, driver::kAttrDuplex, 1);
        device().setValue(driver::kDocumentGroup, driver::setting::kPrintOnBackSide, 1);
        g_device = &device();
        pattern_ = EngCreateBitmap(SIZEL{40000, 1}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
        if (pattern_)
            lost_ = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, reinterpret_cast<HSURF>(pattern_), &xlate_,
                                      bench_.b.surface, reinterpret_cast<PFN_DrvRealizeBrush>(&realize));
    }
    ~Bench() {
        if (lost_) QVEng_DeleteBrush(lost_);
        if (pattern_) EngDeleteSurface(reinterpret_cast<HSURF>(pattern_));
        g_device = nullptr;
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    bool ready() const { return lost_ != nullptr; }
    GDeviceNT& device() { return bench_.device(); }
    escbench::EscapeChain& chain() { return *bench_.chain; }
    SURFOBJ* surface() { return bench_.b.surface; }
    BRUSHOBJ* brush(int which) { return which % 2 ? lost_ : &black_; }

private:
    escbench::EscapeBench bench_;
    BRUSHOBJ black_{0x000000, nullptr, 0};
    ULONG colours_[2] = {0, 0xFFFFFF};
    XLATEOBJ xlate_{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, colours_};
    HBITMAP pattern_ = nullptr;
    BRUSHOBJ* lost_ = nullptr;
};

class Runner {
public:
    ordertest::Tally tally;

    Sequence generate(uint32_t seed, int length) const {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        Sequence s;
        bool inDocument = false, inPage = false, broke = false;
        for (int i = 0; i < length; ++i) {
            const int r = pick(100);
            if (r >= 91) {
                s.push_back({"fail", {1 + pick(3)}});
            } else if (!inDocument) {
                s.push_back({"startdoc", {}});
                inDocument = true;
                broke = false;
            } else if (!inPage) {
                if (r < 55) {
                    s.push_back({"startpage", {}});
                    inPage = true;
                } else if (r < 70 && !broke) {
                    s.push_back({"break", {}});
                    broke = true;
                } else if (r < 88) {
                    s.push_back({"enddoc", {}});
                    inDocument = false;
                } else {
                    s.push_back({"abortdoc", {}});
                    inDocument = false;
                }
            } else if (r < 25) {
                s.push_back({"fill", {pick(4), pick(4)}});
            } else if (r < 40) {
                s.push_back({"stroke", {pick(4), pick(4)}});
            } else if (r < 60) {
                // A blit whose source has no bits: it draws nothing.
                s.push_back({"blit", {pick(2)}});
            } else if (r < 85) {
                s.push_back({"sendpage", {}});
                inPage = false;
            } else if (r < 90) {
                s.push_back({"abortdoc", {}});
                inDocument = inPage = false;
            } else {
                s.push_back({"fill", {0, pick(4)}});
            }
        }
        if (inPage) s.push_back({"sendpage", {}});
        if (inDocument) s.push_back({"enddoc", {}});
        return s;
    }

    Verdict run(const Sequence& sequence) {
        ++tally.sequences;
        Bench bench;
        if (!bench.ready()) return Verdict{"bench", "the pattern brush could not be made"};
        GDeviceNT& device = bench.device();
        escbench::EscapeChain& chain = bench.chain();
        bool inDocument = false, inPage = false, documentFailed = false;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const Op& op = sequence[i];
            auto v = [&](std::size_t k) { return k < op.values.size() ? op.values[k] : 0; };
            const bool stoppedBefore = device.state() == driver::kDeviceAborted;
            const int seenBefore = chain.seen;
            bool failed = false;     // the call answered failure
            bool ownBrush = false;   // it was given the brush no paint can be made of
            bool abandons = false;
            EngSetLastError(0);
            if (op.name == "fail") {
                chain.failAt = chain.seen + (v(0) < 1 ? 1 : v(0));
                continue;
            } else if (op.name == "startdoc") {
                if (inDocument) continue;
                failed = !device.startDoc(RWWString(u"Order"), 1);
                inDocument = true;
                documentFailed = false;
            } else if (op.name == "startpage") {
                if (!inDocument || inPage) continue;
                failed = !device.startPage(bench.surface());
                inPage = true;
            } else if (op.name == "sendpage") {
                if (!inPage) continue;
                failed = !device.sendPage();
                inPage = false;
            } else if (op.name == "enddoc" || op.name == "abortdoc") {
                if (!inDocument) continue;
                abandons = op.name == "abortdoc";
                const BOOL ended = device.endDoc(abandons ? ED_ABORTDOC : 0);
                failed = !ended;
                inDocument = inPage = false;
                ++tally.documents;
                if (!abandons) {
                    ++tally.checks;
                    if (ended && (documentFailed || stoppedBefore))
                        return broken("printed", i, op, "a document in which a call failed ended as printed");
                }
            } else if (op.name == "break") {
                if (!inDocument || inPage) continue;
                const ULONG answer = device.escape(winnt::escape::kManualDuplexBreak, 0, nullptr, 0, nullptr);
                failed = answer == static_cast<ULONG>(DDI_ERROR);
                ++tally.checks;
                if (chain.failAt > seenBefore && chain.failAt <= chain.seen && !failed)
                    return broken("answered", i, op,
                                  "the break whose command failed answered " + std::to_string(answer));
            } else if (op.name == "fill" || op.name == "stroke") {
                if (!inPage) continue;
                ownBrush = v(0) % 2 != 0;
                GEnginePath path(makePath(v(1)), 1);
                LINEATTRS line{};
                const BOOL answer =
                    op.name == "fill"
                        ? device.fillPath(path, nullptr, bench.brush(v(0)), nullptr, 0x0D0D, FP_WINDINGMODE)
                        : device.strokePath(path, nullptr, nullptr, bench.brush(v(0)), nullptr, &line, 0x0D0D);
                failed = answer != TRUE;
            } else if (op.name == "blit") {
                if (!inPage) continue;
                ownBrush = v(0) % 2 != 0;
                SURFOBJ empty{};
                empty.sizlBitmap = SIZEL{8, 8};
                empty.iBitmapFormat = BMF_24BPP;
                empty.iType = STYPE_BITMAP;
                RECTL target{10, 10, 18, 18};
                POINTL from{0, 0};
                failed = device.bitBlt(&empty, nullptr, nullptr, nullptr, &target, &from, nullptr,
                                       bench.brush(v(0)), nullptr, 0xCCCC) != TRUE;
            } else {
                continue;
            }
            ++tally.operations;
            const bool met = chain.failAt > seenBefore && chain.failAt <= chain.seen;
            if (met) ++tally.failedWrites;
            if (met || (failed && ownBrush)) documentFailed = true;
            ++tally.checks;
            if (failed && !met && !ownBrush && !stoppedBefore)
                return broken("own", i, op, "the call answered a failure it did not meet");
            ++tally.checks;
            if (met && !failed && !abandons)
                return broken("answered", i, op, "the call whose command failed answered success");
        }
        return Verdict{};
    }

private:
    static Verdict broken(const char* invariant, std::size_t at, const Op& op, const std::string& what) {
        return Verdict{invariant, "operation " + std::to_string(at + 1) + " (" + op.text() + "): " + what};
    }
};

// CI's slice: 48 sequences of some 40 calls (milliseconds).
constexpr int kCiSequences = 48;
constexpr int kCiOperations = 40;

}  // namespace

TEST(DeviceOrder, SeededSequencesHoldTheInvariants) {
    Runner runner;
    const std::string failure = ordertest::runHarness(
        "device", ordertest::seed() ^ 0xD0D00000u, kCiSequences, kCiOperations,
        [&](uint32_t seed, int length) { return runner.generate(seed, length); },
        [&](const Sequence& sequence) { return runner.run(sequence); }, runner.tally);
    EXPECT_EQ(failure, "");
}

}  // namespace qvt_device_order_test
