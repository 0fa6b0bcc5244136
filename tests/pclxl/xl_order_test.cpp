// The PCL XL generator's raw data around a failed write: what a caller of
// the driver may still hand on after the failure was answered, and raw
// data whose own write fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "framework/media.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pclxl/korval.h"
#include "support/memory_channel.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_xl_order_test {

namespace {

constexpr uint16_t kRefused = 0x0123;

}  // namespace

TEST(XlOrder, RawDataKeepsToTheOutputLatch) {
    struct Case {
        const char* name;
        uint32_t failing;
        bool rawBeforeFailure;
    };
    const Case cases[] = {
        {"raw data after a failed page end", 1, false},
        {"raw data whose own write fails", 2, true},
    };
    static const uint8_t kRaw[] = {'R', 'A', 'W'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GKorval g;
        qvtest::FailOnceChannel channel;
        channel.failAt = c.failing;
        channel.failStatus = kRefused;
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        g.stateFor(graphics::kPageStateId)
            ->insert(new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0,
                                1, 600, 600, driver::kAttrPageMedia));
        auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(start);
        start->setOutputChannel(&channel);
        ASSERT_EQ(g.onDocumentStart(*start), 0);
        GPageStart pageStart;
        ASSERT_EQ(g.onPageStart(pageStart), 0);
        GPassThroughCommand raw(kRaw, sizeof kRaw, classid::GKorval);
        GPageEnd pageEnd;
        if (c.rawBeforeFailure) {
            EXPECT_EQ(g.onPassThrough(raw), kRefused);
            EXPECT_EQ(g.onPageEnd(pageEnd), 0) << "answered once";
        } else {
            EXPECT_EQ(g.onPageEnd(pageEnd), kRefused);
            EXPECT_EQ(g.onPassThrough(raw), 0) << "answered once already";
        }
        GDocumentEnd end;
        EXPECT_EQ(g.onDocumentEnd(end), 0);
        EXPECT_EQ(channel.afterFailure, 0u) << "bytes after the failed write";
    }
}

}  // namespace qvt_xl_order_test
