// Helpers of the PCL 5e generator tests: an output channel that records
// what reaches it and can be told to fail from a given write on, and the
// generator set up on a started Letter page writing to it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/selection_string.h"
#include "framework/value_attribute.h"
#include "graphics/bitmap.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl5e.h"
#include "platform/output_channel.h"
#include "runtime/heap.h"
#include "support/print_stream_reader.h"

namespace pcl5etest {

class RecordingChannel : public GOutputChannel {
public:
    RecordingChannel() : GOutputChannel(RWWString(u"test")) {}

    // Writes numbered from 1; from write `first` on, every write answers
    // `status` and takes nothing. 0 never fails.
    void failFrom(uint32_t first, uint16_t status) {
        failFrom_ = first;
        failStatus_ = status;
    }

    uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override {
        ++calls_;
        if (written) *written = 0;
        if (failFrom_ != 0 && calls_ >= failFrom_) return failStatus_;
        const auto* p = static_cast<const uint8_t*>(bytes);
        bytes_.insert(bytes_.end(), p, p + count);
        lengths_.push_back(count);
        if (written) *written = count;
        return 0;
    }
    int isUsable() const override { return 1; }

    uint32_t calls() const { return calls_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The length of each write that went through.
    const std::vector<uint32_t>& lengths() const { return lengths_; }

private:
    uint32_t calls_ = 0;
    uint32_t failFrom_ = 0;
    uint16_t failStatus_ = 0;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> lengths_;
};

inline GObject* association(int16_t key, GObject* value) {
    return new MPersistentAssociation(new GValueAttribute(key, 0u), value);
}

// Gives the generator a configuration with the printer-feature capability
// bits named (pixel placement always) and, when asked, a paper list that
// selects Letter with "ESC&l2A".
inline void configureGenerator(GPcl5e& g, const std::vector<uint32_t>& bits, bool paperList) {
    auto* config = new GConfiguration(198);
    if (paperList) {
        auto* paper = new MAssociationList(driver::setting::kPaperList);
        paper->insert(association(2, new GSelectionString("#1B&l2A", 2)));
        config->insert(paper);
    }
    auto* group = new MPersistentComposite(driver::kCapabilityRecords);
    auto* record = new GCapabilities(driver::kCapPrinterFeatures, 16);
    record->setCapability(driver::kCapBitPixelPlacement);
    for (uint32_t b : bits) record->setCapability(b);
    group->insert(record);
    config->insert(group);
    g.setConfiguration(config);
    g.readCapabilities();
}

// Puts Letter at `dpi` (600 unless said) with quarter-inch margins on the
// page state and starts a document on `channel` and its first page.
inline void startLetterPage(GPcl5e& g, GOutputChannel& channel, uint16_t dpi = 600) {
    const auto dots = [dpi](int tenths) { return static_cast<int16_t>(tenths * dpi / 10); };
    g.stateFor(graphics::kPageStateId)
        ->insert(new GMedia("Letter", GShortPair(dots(85), dots(110)), GShortPair(dots(80), dots(105)),
                            GShortPair(static_cast<int16_t>(dpi / 4), static_cast<int16_t>(dpi / 4)), 0, 2, dpi, dpi,
                            driver::kAttrPageMedia));
    auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
    GCommandPtr hold(start);
    start->setOutputChannel(&channel);
    ASSERT_EQ(g.onDocumentStart(*start), 0);
    GPageStart pageStart;
    ASSERT_EQ(g.onPageStart(pageStart), 0);
}

// An uncompressed RGB-order bitmap over its own copy of `data`, rows padded
// to `rowAlignment` bytes; it owns the palette.
inline GBitmap copiedBitmap(const std::vector<uint8_t>& data, int16_t width, int16_t height, uint8_t bits,
                            GPaletteTable* palette = nullptr, uint8_t rowAlignment = 1) {
    auto* copy = static_cast<uint8_t*>(runtime::malloc(data.size()));
    std::copy(data.begin(), data.end(), copy);
    return GBitmap(1, copy, static_cast<uint32_t>(data.size()), rowAlignment, 0, 0, width, height, bits, 1,
                   graphics::kColorOrderRGB, graphics::kCompressionNone, palette, 0);
}

// A 4 by 4 dither matrix at 600 dpi, thresholds 8, 24, ..., 248 row after row.
inline std::unique_ptr<GDitherMatrix> rampMatrix() {
    uint8_t cells[16];
    for (int i = 0; i < 16; ++i) cells[i] = static_cast<uint8_t>(i * 16 + 8);
    return std::unique_ptr<GDitherMatrix>(new GDitherMatrix(4, 4, cells, 600, 0u));
}

// Every item the generator wrote to `channel` from byte `from` on, the
// stream flushed first and read back without error.
inline std::vector<qvtest::PrintItem> itemsSince(GPcl5e& g, const RecordingChannel& channel, std::size_t from) {
    g.flushStream();
    qvtest::PrintStreamReader reader(channel.bytes());
    EXPECT_TRUE(reader.errors().empty()) << (reader.errors().empty() ? "" : reader.errors().front());
    std::vector<qvtest::PrintItem> out;
    for (const qvtest::PrintItem& item : reader.items())
        if (item.offset >= from) out.push_back(item);
    return out;
}

}  // namespace pcl5etest
