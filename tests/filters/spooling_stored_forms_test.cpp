// The stored forms of the four filters that spool (copy page, reverse,
// manual duplex, booklet): the peripheral part under the filter's own class
// id, then the filter's version word, and for manual duplex its mode. Each
// carrier's record starts with the class id, ends with those fields, and
// restores to an object that stores the same bytes again.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "filters/booklet_filter.h"
#include "filters/copy_page_filter.h"
#include "filters/filter_ids.h"
#include "filters/manual_duplex_filter.h"
#include "filters/reverse_filter.h"
#include "framework/class_ids.h"
#include "support/carriers.h"

#include <gtest/gtest.h>

namespace {

constexpr int16_t kMode = 0x0207;

struct StoredCase {
    const GPeripheral* filter;
    RWCollectableId classId;
    // The filter's own fields after the peripheral part, as the file and
    // binary carriers write them (little-endian).
    std::vector<uint8_t> ownFields;
    // The same fields on the portable carrier: one line each.
    std::string ownLines;
};

TEST(SpoolingStoredForms, ClassIdFirstOwnFieldsLastAndStableRoundTrips) {
    GCopyPageFilter copyPage;
    GReverseFilter reverse;
    GManualDuplexFilter duplex(kMode, 0);
    GBookletFilter booklet;
    const std::vector<uint8_t> version = {1, 0, 0, 0};
    const std::vector<StoredCase> cases = {
        {&copyPage, classid::GCopyPageFilter, version, "1\n"},
        {&reverse, classid::GReverseFilter, version, "1\n"},
        {&duplex, classid::GManualDuplexFilter, {1, 0, 0, 0, 0x07, 0x02}, "1\n519\n"},
        {&booklet, classid::GBookletFilter, version, "1\n"},
    };
    static_assert(filters::kFilterVersion == 1);
    const GPeripheral base;
    qvtest::CarrierBench baseBench;
    const qvtest::Bytes baseGuts = baseBench.gutsOnFile(base);
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.classId));
        ASSERT_EQ(c.filter->isA(), c.classId);
        EXPECT_EQ(c.filter->binaryStoreSize(), base.binaryStoreSize() + c.ownFields.size());

        // saveGuts alone: the peripheral part (as long as a bare
        // peripheral's), then the own fields.
        qvtest::CarrierBench bench;
        const qvtest::Bytes guts = bench.gutsOnFile(*c.filter);
        ASSERT_EQ(guts.size(), baseGuts.size() + c.ownFields.size());
        EXPECT_EQ(qvtest::Bytes(guts.end() - c.ownFields.size(), guts.end()), c.ownFields);

        const auto lo = static_cast<uint8_t>(c.classId & 0xFF);
        const auto hi = static_cast<uint8_t>(c.classId >> 8);
        for (qvtest::Carrier carrier : qvtest::kCarriers) {
            SCOPED_TRACE(qvtest::carrierName(carrier));
            qvtest::CarrierBench carrierBench;
            const qvtest::Bytes record = carrierBench.save(carrier, c.filter);
            ASSERT_GT(record.size(), c.ownFields.size() + 4);
            switch (carrier) {
            case qvtest::Carrier::file:
                // The record's tag, the class id, then the guts ending in the
                // own fields.
                EXPECT_EQ(record[4], lo);
                EXPECT_EQ(record[5], hi);
                EXPECT_EQ(qvtest::Bytes(record.end() - c.ownFields.size(), record.end()), c.ownFields);
                break;
            case qvtest::Carrier::binary: {
                EXPECT_EQ(qvtest::Bytes(record.begin(), record.begin() + 4), (qvtest::Bytes{':', lo, hi, '{'}));
                qvtest::Bytes tail(c.ownFields);
                tail.push_back('}');
                EXPECT_EQ(qvtest::Bytes(record.end() - tail.size(), record.end()), tail);
                break;
            }
            case qvtest::Carrier::portable: {
                const std::string text(record.begin(), record.end());
                EXPECT_EQ(text.rfind(":" + std::to_string(c.classId) + "\n", 0), 0u);
                const std::string tail = c.ownLines + "\\]";
                ASSERT_GE(text.size(), tail.size());
                EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
                break;
            }
            }
            std::unique_ptr<RWCollectable> back(carrierBench.restore(carrier, record));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->isA(), c.classId);
            EXPECT_EQ(carrierBench.save(carrier, back.get()), record);
            if (auto* again = dynamic_cast<GManualDuplexFilter*>(back.get())) {
                EXPECT_EQ(again->mode(), kMode);
            }
            auto* restored = dynamic_cast<GObject*>(back.get());
            ASSERT_NE(restored, nullptr);
            EXPECT_TRUE(restored->equals(*c.filter));
        }
    }
}

// A copy is made by the copy constructor (the peripheral part and what is
// stored); no filter is assigned over another.
static_assert(!std::is_copy_assignable_v<GCopyPageFilter>);
static_assert(!std::is_copy_assignable_v<GReverseFilter>);
static_assert(!std::is_copy_assignable_v<GManualDuplexFilter>);
static_assert(!std::is_copy_assignable_v<GBookletFilter>);

TEST(SpoolingStoredForms, FiltersOfAnotherClassOrModeAreNotEqual) {
    GCopyPageFilter copyPage;
    GReverseFilter reverse;
    GManualDuplexFilter duplex(kMode, 0);
    GManualDuplexFilter otherMode(1, 0);
    GBookletFilter booklet;
    EXPECT_TRUE(copyPage.equals(GCopyPageFilter()));
    EXPECT_TRUE(booklet.equals(GBookletFilter()));
    EXPECT_TRUE(duplex.equals(GManualDuplexFilter(duplex)));
    EXPECT_FALSE(duplex.equals(otherMode));
    EXPECT_FALSE(otherMode.equals(duplex));
    // Same object id, another class.
    reverse.setId(copyPage.id());
    EXPECT_FALSE(reverse.equals(copyPage));
    EXPECT_FALSE(copyPage.equals(reverse));
}

}  // namespace
