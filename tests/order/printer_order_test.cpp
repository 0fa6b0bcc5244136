// The printer peripheral with its job-control child (the PJL writer) and
// its page-language child (PCL 5e), and the job-control writer alone as
// the last stage of a chain, driven through seeded random sequences of
// what the chain above them may send: documents back to back, pages,
// figures and raw data, documents ended or aborted anywhere, while the
// output channel they open fails: its open, any write, its close, its
// abort. The invariants:
//
//   status   every failure the channel answers reaches the caller: the
//            command that met it answers it (a failed write inside a page
//            may be answered by the next command, as the generator keeps
//            it);
//   let go   after a document's end or abort no channel the chain opened
//            is left open (an aborted or closed one may wait for the next
//            document to be deleted).
//
// CI runs a seeded slice (QV_ORDER_SEED repeats it); tools/order-check
// runs it long. What it leaves out: the other page languages (the
// generator harness drives them alone), job settings in the PJL header,
// and a channel the document start carries (never the chain's to close).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "graphics/brush.h"
#include "graphics/color.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/paint.h"
#include "graphics/pass_through_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state_command.h"
#include "order_generators.h"
#include "order_harness.h"
#include "pcl/pjl.h"
#include "pipeline/pdl_peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/output_channel.h"
#include "support/memory_channel.h"

namespace qvt_printer_order_test {

namespace {

using ordertest::Op;
using ordertest::Sequence;
using ordertest::Verdict;

constexpr uint16_t kRefused = 0x0321;

// The chain's last stage: a printer with both children, or the job-control
// writer alone.
GPeripheral* makeStage(bool printer) {
    if (!printer) return new GPJL(pipeline::kJobControlChildId);
    auto* p = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
    p->insert(new GPJL(pipeline::kJobControlChildId));
    GPdlPeripheral* language = ordertest::makeGenerator(ordertest::Language::Pcl5e);
    language->setId(pipeline::kLanguageChildId);
    p->insert(language);
    return p;
}

class Runner {
public:
    explicit Runner(qvtest::MemoryChannelRegistration& channels) : channels_(channels) {}
    ordertest::Tally tally;

    Sequence generate(uint32_t seed, int length) const {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        Sequence s;
        const bool printer = pick(3) != 0;
        s.push_back({"stage", {printer ? 1 : 0}});
        bool inDocument = false, inPage = false;
        static const char* const kFailures[] = {"failwrite", "failopen", "failclose", "failabort"};
        for (int i = 0; i < length; ++i) {
            const int r = pick(100);
            if (r >= 90) {
                s.push_back({kFailures[pick(4)], {1 + pick(4)}});
            } else if (!inDocument) {
                s.push_back({"docstart", {}});
                inDocument = true;
            } else if (!inPage || !printer) {
                if (printer && r < 50) {
                    s.push_back({"page", {}});
                    inPage = true;
                } else if (r < 60) {
                    s.push_back({"raw", {}});
                } else if (r < 80) {
                    s.push_back({"docend", {}});
                    inDocument = false;
                } else {
                    s.push_back({"abort", {}});
                    inDocument = false;
                }
            } else if (r < 40) {
                s.push_back({"figure", {}});
            } else if (r < 50) {
                s.push_back({"raw", {}});
            } else if (r < 84) {
                s.push_back({"endpage", {}});
                inPage = false;
            } else {
                s.push_back({"abort", {}});
                inDocument = inPage = false;
            }
        }
        if (inPage) s.push_back({"endpage", {}});
        if (inDocument) s.push_back({"docend", {}});
        return s;
    }

    Verdict run(const Sequence& sequence) {
        ++tally.sequences;
        qvtest::MemoryChannelLog& log = channels_.log;
        log.clear();
        channels_.provider.setMode(qvtest::MemoryChannelProvider::Mode::channels);
        bool printer = true;
        if (!sequence.empty() && sequence.front().name == "stage" && !sequence.front().values.empty())
            printer = sequence.front().values[0] != 0;
        GObjectPtr stage(makeStage(printer));
        auto& chain = static_cast<GPeripheral&>(*stage);
        bool inDocument = false, inPage = false;
        // A failure the channel answered and nobody has yet: the operation.
        std::ptrdiff_t unanswered = -1;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const Op& op = sequence[i];
            auto v = [&](std::size_t k) { return k < op.values.size() ? op.values[k] : 1; };
            const uint32_t failuresBefore = log.failuresAnswered;
            uint16_t status = 0;
            bool ends = false;
            if (op.name == "failwrite") {
                log.failWrite = log.writes + static_cast<uint32_t>(v(0));
                log.failStatus = kRefused;
                continue;
            } else if (op.name == "failopen") {
                channels_.provider.setMode(qvtest::MemoryChannelProvider::Mode::failingOpen, kRefused);
                continue;
            } else if (op.name == "failclose") {
                log.closeStatus = kRefused;
                continue;
            } else if (op.name == "failabort") {
                log.abortStatus = kRefused;
                continue;
            } else if (op.name == "docstart") {
                if (inDocument) continue;
                status = send(chain, new GDocumentStart(RWWString(u"order"), RWWString(u"LPT1:"), nullptr));
                // The next document opens a channel that works.
                channels_.provider.setMode(qvtest::MemoryChannelProvider::Mode::channels);
                inDocument = true;
            } else if (op.name == "docend" || op.name == "abort") {
                if (!inDocument) continue;
                if (op.name == "docend" && inPage) continue;
                status = op.name == "docend" ? send(chain, new GDocumentEnd()) : send(chain, new GJobAbort());
                inDocument = inPage = false;
                ends = true;
            } else if (op.name == "page") {
                if (!inDocument || inPage || !printer) continue;
                status = send(chain, new GPageStart());
                inPage = true;
            } else if (op.name == "endpage") {
                if (!inPage) continue;
                status = send(chain, new GPageEnd());
                inPage = false;
            } else if (op.name == "figure") {
                if (!inPage) continue;
                auto* bundle = new GGraphicBundle();
                bundle->setBrush(new GBrush(new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque))));
                status = send(chain, new GRectangleGraphic(GRect16{600, 600, 1200, 900}, bundle));
            } else if (op.name == "raw") {
                if (!inDocument) continue;
                static const char kData[] = "\x1B*p+0X";
                status = send(chain, new GPassThroughCommand(reinterpret_cast<const uint8_t*>(kData),
                                                             static_cast<uint16_t>(sizeof kData - 1),
                                                             classid::GPcl5e));
            } else {
                continue;
            }
            ++tally.operations;
            const bool met = log.failuresAnswered != failuresBefore;
            if (met) ++tally.failedWrites;
            // The close and the abort are answered once: the settings
            // last for one document.
            if (ends) log.closeStatus = log.abortStatus = 0;
            ++tally.checks;
            if (unanswered >= 0) {
                if (status == 0)
                    return broken("status", static_cast<std::size_t>(unanswered), sequence[unanswered],
                                  "a failure of the channel in it was answered neither by it nor by the next command");
                unanswered = -1;
            }
            if (met && status == 0) {
                // Only a write inside a page may wait for the next command.
                if (ends || op.name == "docstart")
                    return broken("status", i, op, "a failure of the channel in it was answered with success");
                unanswered = static_cast<std::ptrdiff_t>(i);
            }
            if (!ends) continue;
            ++tally.documents;
            ++tally.checks;
            if (GOutputChannel* channel = chain.outputChannel(); channel && channel->isOpen())
                return broken("let go", i, op, "the channel the chain opened is still open");
        }
        return Verdict{};
    }

private:
    static Verdict broken(const char* invariant, std::size_t at, const Op& op, const std::string& what) {
        return Verdict{invariant, "operation " + std::to_string(at + 1) + " (" + op.text() + "): " + what};
    }

    static uint16_t send(GPeripheral& chain, GCommand* command) {
        GCommandPtr hold(command);
        GCommandPtr result(chain.processCommand(command));
        if (result && result->isA() == classid::GErrorCommand) return static_cast<GErrorCommand&>(*result).errorCode();
        return 0;
    }

    qvtest::MemoryChannelRegistration& channels_;
};

// CI's slice: 48 sequences of some 40 commands (milliseconds).
constexpr int kCiSequences = 48;
constexpr int kCiOperations = 40;

}  // namespace

TEST(PrinterOrder, SeededSequencesHoldTheInvariants) {
    qvtest::MemoryChannelRegistration channels("OrderChannel");
    ASSERT_TRUE(channels.registered);
    Runner runner(channels);
    const std::string failure = ordertest::runHarness(
        "printer", ordertest::seed() ^ 0x9E900000u, kCiSequences, kCiOperations,
        [&](uint32_t seed, int length) { return runner.generate(seed, length); },
        [&](const Sequence& sequence) { return runner.run(sequence); }, runner.tally);
    EXPECT_EQ(failure, "");
}

}  // namespace qvt_printer_order_test
