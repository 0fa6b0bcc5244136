// The PCL 5e generator driven in orders a device's own jobs never take but
// a caller of the driver may: a second document on the same generator
// without a reset, a job abort after text, raw data after a failed write,
// and a figure drawn again after the page's transform changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "classlib/wstring.h"
#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/font.h"
#include "fonts/ttflplnt.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/pass_through_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/text_graphic.h"
#include "graphics/transform_attribute.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_paint.h"
#include "pcl/pjl.h"
#include "pcl_font_generator_test.h"
#include "pcl5e_test_support.h"
#include "support/engine_font.h"
#include "support/memory_channel.h"
#include "support/print_stream_reader.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl5e_order_test {

namespace {

using qvtest::PrintItem;
using qvtest::PrintItemKind;

constexpr int32_t kUnicode = 16;
constexpr uint16_t kRefused = 0x0123;

// The font numbers the stream selects ("ESC(#X") and those it deletes
// ("ESC*c#d2F"), and how many soft-font headers it sends.
struct FontTraffic {
    std::vector<int> selected;
    std::set<int> deleted;
    int headers = 0;
};

FontTraffic fontTraffic(const std::string& stream) {
    qvtest::PrintStreamReader reader(stream);
    EXPECT_TRUE(reader.errors().empty()) << (reader.errors().empty() ? "" : reader.errors().front());
    FontTraffic t;
    const std::vector<PrintItem>& items = reader.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PrintItem& item = items[i];
        if (item.kind != PrintItemKind::Pcl || item.values.empty()) continue;
        if (item.text == "(X") t.selected.push_back(static_cast<int>(item.values[0]));
        if (item.text == ")sW") ++t.headers;
        if (item.text == "*cD" && i + 1 < items.size() && items[i + 1].text == "*cF" &&
            !items[i + 1].values.empty() && items[i + 1].values[0] == 2)
            t.deleted.insert(static_cast<int>(item.values[0]));
    }
    return t;
}

class Pcl5eOrder : public pcl5etest::FontGeneratorTest {
protected:
    void SetUp() override {
        FontGeneratorTest::SetUp();
        pcl5etest::configureGenerator(*generator, {}, true);
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
    }
    void startPage() { ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(*generator, channel)); }
    uint16_t endPage() {
        GPageEnd end;
        return generator->onPageEnd(end);
    }
    uint16_t endDocument() {
        GDocumentEnd end;
        return generator->onDocumentEnd(end);
    }
    uint16_t abortJob() {
        GJobAbort abort;
        return generator->onJobAbort(abort);
    }
    uint16_t print(const GTTFont& font, const std::u16string& text) {
        codes_.emplace_back(text.begin(), text.end());
        const std::vector<uint16_t>& c = codes_.back();
        std::vector<int16_t> widths(c.size(), 60);
        GTextStringGraphic graphic(new GTTFont(font), kUnicode, c.data(), widths.data(), 0,
                                   static_cast<uint32_t>(c.size()), GPoint16{300, 400}, nullptr, nullptr);
        return graphic.accept(*generator);
    }

    std::vector<std::vector<uint16_t>> codes_;
};

}  // namespace

// The printer reset of the next job start drops the soft fonts: a document
// deletes what it downloaded before it ends, and the next one on the same
// generator sends its fonts again instead of selecting fonts the printer
// no longer has. A job abort after text does the same.
TEST_F(Pcl5eOrder, EachDocumentDeletesItsSoftFontsAndTheNextSendsThemAgain) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    ASSERT_NE(e.fo, nullptr);
    GTTFont font(qvtest::dejaVuRequest(e.fo, 100));
    const char* const endings[] = {"document end", "document end", "job abort", "document end"};
    for (const char* ending : endings) {
        SCOPED_TRACE(ending);
        startPage();
        ASSERT_EQ(print(font, u"AB"), 0);
        if (std::string(ending) == "job abort") {
            EXPECT_EQ(abortJob(), 0);
        } else {
            EXPECT_EQ(endPage(), 0);
            EXPECT_EQ(endDocument(), 0);
        }
        const FontTraffic t = fontTraffic(sent());
        EXPECT_EQ(t.headers, 1) << "the font goes with every document";
        ASSERT_EQ(t.selected.size(), 1u);
        EXPECT_EQ(t.deleted, std::set<int>{t.selected[0]}) << "and leaves the printer at its end";
        EXPECT_EQ(generator->downloadList()->totalSize(), 0u);
    }
}

// A failed write stops the output; raw data the caller hands on after the
// failure was answered stays out as well, and raw data whose own write
// fails stops what comes after it.
TEST_F(Pcl5eOrder, RawDataKeepsToTheOutputLatch) {
    struct Case {
        const char* name;
        uint32_t failing;  // the write that fails (counted from 1)
        bool rawBeforeFailure;
    };
    const Case cases[] = {
        {"raw data after a failed page end", 1, false},
        {"raw data whose own write fails", 2, true},
    };
    static const uint8_t kRaw[] = {'R', 'A', 'W'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        generator->reset();
        pcl5etest::configureGenerator(*generator, {}, true);
        qvtest::FailOnceChannel channel;
        channel.failAt = c.failing;
        channel.failStatus = kRefused;
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(*generator, channel));
        GPassThroughCommand raw(kRaw, sizeof kRaw, classid::GPcl5e);
        uint16_t answered = 0;
        if (c.rawBeforeFailure) {
            answered = generator->onPassThrough(raw);
            EXPECT_EQ(answered, kRefused) << "the raw data's own failure is its answer";
            EXPECT_EQ(endPage(), 0) << "answered once";
        } else {
            answered = endPage();
            EXPECT_EQ(answered, kRefused);
            EXPECT_EQ(generator->onPassThrough(raw), 0) << "answered once already";
        }
        endDocument();
        EXPECT_EQ(channel.writes, c.failing) << "no write after the failed one";
        EXPECT_EQ(channel.afterFailure, 0u) << "bytes after the failed write";
    }
}

// A document whose write failed ends with the failure answered; the next
// document on the same generator prints whole, as the other languages'
// do, rather than being dropped with success.
TEST_F(Pcl5eOrder, TheDocumentAfterAFailedOnePrints) {
    pcl5etest::RecordingChannel failing;
    failing.failFrom(1, kRefused);
    EXPECT_EQ(failing.open(RWWString(u"doc")), 0);
    ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(*generator, failing));
    EXPECT_EQ(endPage(), kRefused);
    EXPECT_EQ(endDocument(), 0);
    startPage();
    EXPECT_EQ(endPage(), 0);
    EXPECT_EQ(endDocument(), 0);
    qvtest::PrintStreamReader reader(sent());
    EXPECT_TRUE(reader.errors().empty());
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "E"), 1u) << "the job starts with its printer reset";
    EXPECT_NE(reader.count(PrintItemKind::Control, "\f"), 0u) << "and ejects its page";
}

// N-up cells scale and move each cell's drawing with GL/2's scaling: the
// same triangle in the next cell is drawn there, not painted again from
// the polygon buffer the first cell filled.
TEST_F(Pcl5eOrder, AFigureRepeatedAfterTheTransformChangedIsDrawnAgain) {
    startPage();
    GPcl5e& g = *generator;
    pcl::pcl5eBrushSelected(g);
    std::vector<GPoint16> points = {{100, 100}, {400, 120}, {250, 380}, {100, 100}};
    GState* graphics = g.stateFor(graphics::kGraphicsStateId);
    auto drawIn = [&](int16_t x, int16_t y) {
        auto* t = new GTransformAttribute(0, GPoint16{x, y}, GRealPoint(GReal(0.5f), GReal(0.5f)));
        delete graphics->removeByClass(classid::GTransformAttribute);
        graphics->insert(t);
        EXPECT_EQ(t->accept(g), 0);
        g.flushStream();
        const std::size_t from = channel.bytes().size();
        GPolygonGraphic polygon(GPoint16Array(points.data(), static_cast<uint32_t>(points.size()), 1), nullptr);
        EXPECT_EQ(polygon.accept(g), 0);
        std::size_t moves = 0;
        for (const PrintItem& item : pcl5etest::itemsSince(g, channel, from))
            if (item.kind == PrintItemKind::Gl2 && item.text == "PE") ++moves;
        return moves;
    };
    EXPECT_GT(drawIn(150, 150), 0u);
    EXPECT_GT(drawIn(2700, 150), 0u) << "the second cell's triangle has its own points";
    EXPECT_EQ(drawIn(2700, 150), 0u) << "the same figure in the same cell is painted again";
}

// A job abort answers what aborting the job-control writer's own channel
// answered: a channel that could not be aborted is a failure the caller
// hears of.
TEST(PjlOrder, AJobAbortHandsOnTheChannelsAnswer) {
    struct Stuck : pcl5etest::RecordingChannel {
        uint16_t abort() override {
            (void)RecordingChannel::abort();  // the answer is the stuck one below
            return kRefused;
        }
    };
    GPJL pjl;
    auto* channel = new Stuck;
    channel->open(RWWString(u"doc"));
    pjl.setOutputChannel(channel, 1);
    auto* abort = new GJobAbort;
    GCommandPtr hold(abort);
    GCommandPtr result(pjl.processCommand(abort));
    ASSERT_NE(result.get(), nullptr);
    ASSERT_EQ(result->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand&>(*result).errorCode(), kRefused);
}

// The job-control writer that opened its own channel closes it at the
// document's end even when the end of job could not be written: the
// failure is answered and the channel is not left open, its job unended.
TEST(PjlOrder, ADocumentEndWhoseEndOfJobFailedStillClosesItsChannel) {
    struct Closing : pcl5etest::RecordingChannel {
        explicit Closing(int& closes) : closes_(closes) {}
        uint16_t close() override {
            ++closes_;
            return RecordingChannel::close();
        }
        int& closes_;
    };
    int closes = 0;
    GPJL pjl;
    auto* channel = new Closing(closes);
    ASSERT_EQ(channel->open(RWWString(u"doc")), 0);
    pjl.setOutputChannel(channel, 1);
    channel->failFrom(1, kRefused);
    auto* end = new GDocumentEnd;
    GCommandPtr hold(end);
    GCommandPtr result(pjl.processCommand(end));
    ASSERT_NE(result.get(), nullptr);
    ASSERT_EQ(result->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand&>(*result).errorCode(), kRefused);
    EXPECT_EQ(closes, 1) << "the channel was closed";
    EXPECT_EQ(pjl.outputChannel(), nullptr) << "and let go";
}

}  // namespace qvt_pcl5e_order_test
