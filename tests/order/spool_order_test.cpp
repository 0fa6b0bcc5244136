// The spooling filters (reverse order, driver copies, booklet, manual
// duplex) driven through seeded random sequences of the operations a
// caller of the driver may issue: documents back to back with and without
// a reset, pages, a job abort at any point, the manual-duplex break, and a
// page's spool file damaged while the filter still holds it. Invariants:
//
//   whole      a document that ends hands on every page it drew (each
//              once, in reverse or as often as its copies where the filter
//              says so) and nothing of another document;
//   checked    a page a filter hands on is whole: a damaged page goes on as
//              a failure in its place, never as the damaged store;
//   failed     a document with a damaged page never ends as printed;
//   let go     after a document's end or abort the filter holds no spool
//              lock, and after the job no spool file is left.
//
// CI runs a seeded slice (QV_ORDER_SEED repeats it); tools/order-check
// runs it long. What it leaves out: text and fonts (their font files),
// the layout filters before the sheet filters, filters combined in one
// chain, raw data (refused while pages are held), allocation failures
// (the fault sweeps' part), and the order of pages beyond the reverse
// filter's and the copies'.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "filters/booklet_filter.h"
#include "filters/copy_page_filter.h"
#include "filters/filter_ids.h"
#include "filters/manual_duplex_filter.h"
#include "filters/reverse_filter.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/bin.h"
#include "framework/configuration.h"
#include "framework/fields.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_iterator.h"
#include "framework/paper_handling_device.h"
#include "framework/persistent_association.h"
#include "framework/string_attribute.h"
#include "framework/tray.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/job_abort.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "order_harness.h"
#include "pipeline/command_composite_on_disk.h"
#include "pipeline/pipeline_ids.h"
#include "support/filter_bench.h"
#include "support/recording_peripheral.h"

namespace qvt_spool_order_test {

namespace {

using ordertest::Op;
using ordertest::Sequence;
using ordertest::Verdict;
using qvtest::settings;

constexpr uint32_t kMark = 9000;  // the page's mark in its start's settings
constexpr int16_t kFirstTray = 1;
constexpr int16_t kManualTray = 4;
constexpr int16_t kCopies = 2;

enum class Kind { Reverse, Copies, Booklet, ManualDuplex };

const char* nameOf(Kind k) {
    switch (k) {
        case Kind::Reverse: return "reverse";
        case Kind::Copies: return "copies";
        case Kind::Booklet: return "booklet";
        default: return "manualduplex";
    }
}

// The device each filter needs: the printer's configuration with the
// temperature map (copies) and the manual-duplex paper path.
class OrderDevice : public qvtest::BenchDevice {
public:
    OrderDevice(HANDLE printer, HDEV engine) : BenchDevice(printer, engine, 0x7e00) {
        auto* root = new GPeripheral(pipeline::kPrinterChainId);
        setRootPeripheral(root);
        GConfiguration* c = root->configuration();
        auto* temperatures = new MAssociationList(filters::kTemperatureMap);
        temperatures->insert(
            new MPersistentAssociation(new GValueAttribute(1, 0u), new GStringAttribute("LOW", 0u)));
        c->insert(temperatures);
        qvtest::addManualDuplexPath(*c, kFirstTray, kManualTray, -1);
    }
};

// Downstream: the marks of the pages it is handed, and the failures.
class Downstream : public qvtest::RecordingPeripheral {
public:
    // The booklet's right-hand page of a side comes as a null command with
    // its page's settings.
    GCommand* processCommand(GCommand* cmd) override {
        int16_t mark = 0;
        if (cmd && cmd->isA() == classid::GNullCommand && framework::findValue(cmd->payload(), kMark, mark))
            marks.push_back(mark);
        return RecordingPeripheral::processCommand(cmd);
    }
    uint16_t onPageStart(GPageStart& p) override {
        marks.push_back(framework::valueOr(p.payload(), kMark, 0));
        return RecordingPeripheral::onPageStart(p);
    }
    std::vector<int16_t> marks;
};

GMedia* letter(const char* type) {
    auto* m = new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0, 1, 600,
                         600, driver::kAttrPageMedia);
    m->setMediaType(type);
    return m;
}

GPeripheral* makeFilter(Kind kind) {
    switch (kind) {
        case Kind::Reverse: return new GReverseFilter;
        case Kind::Copies: return new GCopyPageFilter;
        case Kind::Booklet: return new GBookletFilter;
        default: return new GManualDuplexFilter(kManualTray, 0);
    }
}

GState* documentSettings(Kind kind) {
    switch (kind) {
        case Kind::Reverse: return settings(246, {{filters::kReverseOrder, 1}});
        case Kind::Copies:
            return settings(246, {{filters::kTemperature, 1},
                                  {driver::kAttrCopies, kCopies},
                                  {driver::kAttrDocumentCopies, 1},
                                  {driver::kAttrPageCopies, kCopies}});
        case Kind::Booklet:
            return settings(246, {{filters::kBooklet, 1}, {driver::kAttrDuplex, 0}, {objectid::kOrientation, 0}},
                            letter("Special"));
        default:
            return settings(246, {{driver::kAttrDuplex, 2}, {pipeline::setting::kOutputBin, 1}}, letter("Plain"));
    }
}

class Runner {
public:
    Runner(Kind kind, qvtest::SpoolPrinter& printer) : kind_(kind), printer_(printer) {}
    ordertest::Tally tally;

    Sequence generate(uint32_t seed, int length) const {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        const bool breaks = kind_ == Kind::Booklet || kind_ == Kind::ManualDuplex;
        Sequence s;
        bool inDocument = false, broke = false;
        for (int i = 0; i < length; ++i) {
            const int r = pick(100);
            if (!inDocument) {
                s.push_back({r < 80 ? "docstart" : "reset", {}});
                inDocument = r < 80;
                broke = false;
            } else if (r < 50) {
                s.push_back({"page", {}});
            } else if (r < 62) {
                s.push_back({"docend", {}});
                inDocument = false;
            } else if (r < 66) {
                s.push_back({"abort", {}});
                inDocument = false;
            } else if (r < 80 && breaks && !broke) {
                s.push_back({"break", {}});
                broke = true;
            } else if (r < 90) {
                s.push_back({"damage", {pick(8)}});
            } else {
                s.push_back({"page", {}});
            }
        }
        if (inDocument) s.push_back({"docend", {}});
        return s;
    }

    Verdict run(const Sequence& sequence) {
        Verdict v = runOnce(sequence);
        return v;
    }

private:
    Verdict broken(const char* invariant, std::size_t at, const Op& op, const std::string& what) const {
        return Verdict{invariant, "operation " + std::to_string(at + 1) + " (" + op.text() + "): " + what};
    }

    // Hands the command to the filter and what it answers to downstream;
    // notes any failure on the way and any damaged page store handed on.
    GCommandPtr send(GCommand* command) {
        GCommandPtr out(filter_->processCommand(command));
        if (!out) return out;
        if (out->isA() == classid::GErrorCommand) failed_ = true;
        if (out->asComposite() && out->isA() == classid::GCommandComposite) {
            GOwnedIterator it(out->createIterator());
            while (it && it->advance()) {
                auto* child = dynamic_cast<GCommand*>(it->current());
                if (!child) continue;
                if (child->isA() == classid::GErrorCommand) failed_ = true;
                if (child->isA() != classid::GCommandCompositeOnDisk) continue;
                std::vector<std::pair<RWCollectableId, uint32_t>> kinds;
                if (!static_cast<GCommandCompositeOnDisk*>(child)->elementStore().topRecordKinds(kinds))
                    uncheckedDamage_ = true;
            }
        }
        GCommandPtr result(downstream_->processCommand(out.get()));
        if (result && result->isA() == classid::GErrorCommand) failed_ = true;
        held_.push_back(out);
        return out;
    }

    Verdict runOnce(const Sequence& sequence) {
        ++tally.sequences;
        OrderDevice device(printer_.handle(), QVEng_PrinterDevice(printer_.handle()));
        filter_.reset(makeFilter(kind_));
        downstream_ = std::make_unique<Downstream>();
        held_.clear();
        bool inDocument = false, broke = false, damaged = false;
        int document = 0, page = 0;
        std::vector<int16_t> drawn;
        std::size_t seenFrom = 0;
        Verdict verdict;
        for (std::size_t i = 0; i < sequence.size() && !verdict.broken(); ++i) {
            const Op& op = sequence[i];
            if (op.name == "docstart") {
                if (inDocument) continue;
                ++document;
                page = 0;
                drawn.clear();
                failed_ = damaged = broke = uncheckedDamage_ = false;
                seenFrom = downstream_->marks.size();
                // After an abort (or a failure) a filter is inactive until
                // the chain's reset: the document passes untouched.
                acting_ = filter_->isActive() != 0;
                send(new GDocumentStart(u"Document", RWCString("user"), u"port", &device, documentSettings(kind_), 0));
                inDocument = true;
            } else if (op.name == "reset") {
                if (inDocument) continue;
                filter_->reset();
            } else if (op.name == "page") {
                if (!inDocument) continue;
                const auto mark = static_cast<int16_t>(document * 100 + ++page);
                drawn.push_back(mark);
                GState* start = settings(256, {{kMark, mark}, {driver::kAttrFirstTray, kFirstTray}});
                send(new GPageStart(start, 0));
                send(new GRectangleGraphic(GRect16{10, 10, 60, 60}, new GGraphicBundle()));
                send(new GPageEnd(new GState(256), 0));
            } else if (op.name == "break") {
                if (!inDocument || broke) continue;
                broke = true;
                send(new GManualDuplexFirstHalf(0u));
            } else if (op.name == "damage") {
                // Only while the filter holds every page it took.
                if (!inDocument || broke || drawn.empty()) continue;
                const auto packed = printer_.packedPages();
                if (packed.empty()) continue;
                const auto& victim = packed[static_cast<std::size_t>(op.values.empty() ? 0 : op.values[0]) %
                                            packed.size()];
                std::fstream pack(victim.pack, std::ios::binary | std::ios::in | std::ios::out);
                pack.seekp(victim.base);
                pack << std::string(static_cast<std::size_t>(victim.length), '\x5A');
                damaged = true;
            } else if (op.name == "abort" || op.name == "docend") {
                if (!inDocument) continue;
                inDocument = false;
                if (op.name == "abort")
                    send(new GJobAbort(0u));
                else
                    send(new GDocumentEnd(0u));
                ++tally.documents;
                verdict = documentChecks(i, op, drawn, seenFrom, damaged);
                // The printer is done with what was handed on: its page
                // stores (and their pack files) go.
                held_.clear();
            } else {
                continue;
            }
            ++tally.operations;
            ++tally.checks;
            if (!verdict.broken() && uncheckedDamage_)
                verdict = broken("checked", i, op, "a damaged page store was handed on as a page");
        }
        if (inDocument) send(new GJobAbort(0u));
        held_.clear();
        filter_.reset();
        downstream_.reset();
        device.endJob();
        ++tally.checks;
        if (!verdict.broken() && !printer_.spoolFiles().empty())
            verdict = Verdict{"let go", std::to_string(printer_.spoolFiles().size()) + " spool files after the job"};
        return verdict;
    }

    Verdict documentChecks(std::size_t at, const Op& op, const std::vector<int16_t>& drawn, std::size_t seenFrom,
                           bool damaged) {
        ++tally.checks;
        if (uncheckedDamage_) return broken("checked", at, op, "a damaged page store was handed on as a page");
        ++tally.checks;
        if (static_cast<GSpoolingFilter*>(filter_.get())->holdsSpoolLock())
            return broken("let go", at, op, "the spool lock is still held");
        const std::vector<int16_t> seen(downstream_->marks.begin() + static_cast<std::ptrdiff_t>(seenFrom),
                                        downstream_->marks.end());
        if (damaged) {
            ++tally.checks;
            if (!failed_ && op.name == "docend")
                return broken("failed", at, op, "a document with a damaged page ended as printed");
            return Verdict{};
        }
        if (op.name != "docend" || failed_) return Verdict{};
        ++tally.checks;
        std::vector<int16_t> want = drawn;
        std::vector<int16_t> got = seen;
        if (!acting_) {
            // Untouched: the pages as drawn.
        } else if (kind_ == Kind::Reverse) {
            std::reverse(want.begin(), want.end());
        } else if (kind_ == Kind::Copies) {
            want.clear();
            for (int16_t m : drawn)
                for (int c = 0; c < kCopies; ++c) want.push_back(m);
        } else {
            // Blank pads carry a page's settings: the set of pages counts.
            std::set<int16_t> a(drawn.begin(), drawn.end()), b(seen.begin(), seen.end());
            b.erase(0);
            want.assign(a.begin(), a.end());
            got.assign(b.begin(), b.end());
        }
        if (got != want) {
            std::string text;
            for (int16_t m : got) text += " " + std::to_string(m);
            text += " for";
            for (int16_t m : want) text += " " + std::to_string(m);
            return broken("whole", at, op, "the pages handed on:" + text);
        }
        return Verdict{};
    }

    Kind kind_;
    qvtest::SpoolPrinter& printer_;
    std::unique_ptr<GPeripheral> filter_;
    std::unique_ptr<Downstream> downstream_;
    std::vector<GCommandPtr> held_;
    bool failed_ = false;
    bool uncheckedDamage_ = false;
    bool acting_ = false;
};

class SpoolOrder : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        printer_ = std::make_unique<qvtest::SpoolPrinter>();
        ASSERT_TRUE(printer_->ready());
    }
    void TearDown() override { printer_.reset(); }
    GOSFactoryNT factory_;
    std::unique_ptr<qvtest::SpoolPrinter> printer_;
};

// CI's slice: 16 sequences of some 30 operations a filter (well under a
// second in all).
constexpr int kCiSequences = 16;
constexpr int kCiOperations = 30;

}  // namespace

TEST_P(SpoolOrder, SeededSequencesHoldTheInvariants) {
    const Kind kind = GetParam();
    Runner runner(kind, *printer_);
    const std::string failure = ordertest::runHarness(
        std::string("spool-") + nameOf(kind), ordertest::seed() ^ (static_cast<uint32_t>(kind) << 8), kCiSequences,
        kCiOperations, [&](uint32_t seed, int length) { return runner.generate(seed, length); },
        [&](const Sequence& sequence) { return runner.run(sequence); }, runner.tally);
    EXPECT_EQ(failure, "");
}

INSTANTIATE_TEST_SUITE_P(Filters, SpoolOrder,
                         ::testing::Values(Kind::Reverse, Kind::Copies, Kind::Booklet, Kind::ManualDuplex),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(nameOf(info.param)); });

}  // namespace qvt_spool_order_test
