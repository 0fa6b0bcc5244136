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
#include "xl_test_channel.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_xl_order_test {

namespace {

constexpr uint16_t kRefused = 0x0123;

// Fails only the write asked for and keeps what comes after it.
class OneFailingWrite : public qvtest::RecordingChannel {
public:
    explicit OneFailingWrite(uint32_t failing) : failing_(failing) {}
    uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override {
        ++asked;
        if (asked == failing_) {
            if (written) *written = 0;
            return kRefused;
        }
        if (asked > failing_)
            after.insert(after.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
        return RecordingChannel::writeBytes(bytes, count, written);
    }
    uint32_t asked = 0;
    std::vector<uint8_t> after;

private:
    uint32_t failing_;
};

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
        OneFailingWrite channel(c.failing);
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
        EXPECT_TRUE(channel.after.empty()) << channel.after.size() << " bytes after the failed write";
    }
}

}  // namespace qvt_xl_order_test
