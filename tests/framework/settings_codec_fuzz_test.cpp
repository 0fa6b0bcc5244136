// The codec's reader against damaged streams, through its fuzz entry: every
// truncation of every seed stream and a few thousand mutations of them
// (fixed seeds), in both modes, and crafted streams that nest without end
// or promise lengths they do not hold. Each must end cleanly, leak nothing
// and touch no byte outside the stream (the sanitizer build checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fonts/device_font_list.h"
#include "framework/association_list.h"
#include "framework/persistent_association.h"
#include "framework/resource_mapping.h"
#include "framework/selection_string.h"
#include "settings_codec_support.h"
#include "support/test_paths.h"

int qvFuzzSettingsCodec(const uint8_t* data, size_t size);

using namespace codectest;

namespace {

// The entry's input: a flag byte (bit 0: mode 1; bit 1: a whole stream).
Bytes input(const Bytes& stream, int mode) {
    Bytes in(stream.size() + 1);
    in[0] = static_cast<uint8_t>((mode == kMode1 ? 1 : 0) | 2);
    std::copy(stream.begin(), stream.end(), in.begin() + 1);
    return in;
}

int modeOf(std::size_t seedIndex) { return seedIndex % 2 == 0 ? kMode0 : kMode1; }

std::vector<Bytes> allSeeds() {
    std::vector<Bytes> seeds = seedStreams();
    // The top containers.
    GSettingsCodec codec;
    GResourceMappingList mappings(194);
    mappings.insertUnique(new GResourceMapping(3, 4, 5));
    MAssociationList associations(533);
    associations.insert(new MPersistentAssociation(new GValueAttribute(1, 0), new GStringAttribute("Plain", 0)));
    associations.insert(new MPersistentAssociation(new GValueAttribute(2, 0), new GSelectionString("Bond", 2, 0)));
    associations.insert(new MPersistentAssociation(new GValueAttribute(3, 0), new GRangeAttribute(1, 9, 1, 2, 0)));
    GDeviceFontListComposite fonts;
    for (const GObject* o : {static_cast<const GObject*>(&mappings), static_cast<const GObject*>(&associations),
                             static_cast<const GObject*>(&fonts)})
        for (int mode : {kMode0, kMode1}) seeds.push_back(encode(codec, o, mode));
    return seeds;
}

// The seed corpus kept in the tree for the fuzzer (entry inputs, flag byte
// first).
std::filesystem::path corpusFolder() {
    return std::filesystem::path(qvtest::sourceDir()) / "fuzz" / "corpus" / "settings_codec";
}

}  // namespace

TEST(SettingsCodecFuzz, TheSeedCorpusReadsAndReplaysCleanly) {
    GSettingsCodec codec;
    TestPrinter printer;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpusFolder())) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 21u) << entry.path();
        ++files;
        qvFuzzSettingsCodec(bytes.data(), bytes.size());
        const int mode = (bytes[0] & 1) ? kMode1 : kMode0;
        GObject* read = decode(codec, Bytes(bytes.begin() + 1, bytes.end()), &printer, mode);
        EXPECT_NE(read, nullptr) << entry.path();
        framework::releaseObject(read);
    }
    EXPECT_GE(files, 10);
}

TEST(SettingsCodecFuzz, EveryTruncationOfEverySeedEndsCleanly) {
    const std::vector<Bytes> seeds = allSeeds();
    ASSERT_GE(seeds.size(), 10u);
    GSettingsCodec codec;
    TestPrinter printer;
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        // Whole, every seed reads.
        GObject* whole = decode(codec, seeds[s], &printer, modeOf(s));
        EXPECT_NE(whole, nullptr) << "seed " << s;
        framework::releaseObject(whole);
    }
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const Bytes whole = input(seeds[s], modeOf(s));
        for (std::size_t n = 0; n <= whole.size(); ++n) qvFuzzSettingsCodec(whole.data(), n);
    }
}

TEST(SettingsCodecFuzz, MutatedSeedsEndCleanly) {
    const std::vector<Bytes> seeds = allSeeds();
    std::mt19937 random(20261214);
    const uint8_t interesting[] = {0, 1, 2, 3, 9, 12, 15, 16, 0x73, 110, 130, 0x7F, 0x80, 0xFF};
    for (int round = 0; round < 4000; ++round) {
        const std::size_t s = random() % seeds.size();
        Bytes in = input(seeds[s], modeOf(s));
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && in.size() > 1; ++e) {
            const std::size_t at = 1 + random() % (in.size() - 1);
            switch (random() % 5) {
                case 0: in[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                case 1: in[at] = interesting[random() % sizeof interesting]; break;
                case 2: in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), interesting[random() % sizeof interesting]); break;
                case 3: in.erase(in.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default: {
                    // Repeat a slice: nested records and children again.
                    const std::size_t length = std::min<std::size_t>(1 + random() % 16, in.size() - at);
                    Bytes slice(in.begin() + static_cast<std::ptrdiff_t>(at),
                                in.begin() + static_cast<std::ptrdiff_t>(at + length));
                    in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), slice.begin(), slice.end());
                }
            }
        }
        qvFuzzSettingsCodec(in.data(), in.size());
    }
}

TEST(SettingsCodecFuzz, CraftedStreamsEndWithinBounds) {
    GSettingsCodec codec;
    TestPrinter printer;
    for (int mode : {kMode0, kMode1}) {
        // Thousands of subtrees nested in one another, each naming a leaf
        // that finds itself: nesting is bounded.
        B nested(mode);
        nested.signature().u8(1).vi(1).vi(kJob).u16(0xFFFF);
        for (int i = 0; i < 5000; ++i) nested.u8(1).vi(1).vi(kCopies).u16(0xFFFF);
        GObject* result = decode(codec, nested, &printer, mode);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->findById(kCopies)->isA(), classid::GValueAttribute);
        framework::releaseObject(result);

        // Lengths that promise more than the stream holds, and children
        // without end bytes in every container: the stream's end ends all.
        for (uint8_t tag : {1, 8, 12, 15, 16}) {
            B b(mode);
            b.signature().u8(tag).vi(1).vi(tag == 1 ? kJob : 1).u16(0xFFFF);
            for (int i = 0; i < 200; ++i) b.u8(0xEE).u8(1);
            const Bytes in = input(b, mode);
            qvFuzzSettingsCodec(in.data(), in.size());
            framework::releaseObject(decode(codec, b, &printer, mode));
        }
        // An unknown child with a length far past the end: the skip stops there.
        B skip(mode);
        skip.signature().u8(1).vi(1).vi(kJob).u16(0xFFFF).value(kCopies, 2).u8(99);
        result = decode(codec, skip, &printer, mode);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->entries(), 5u);
        framework::releaseObject(result);
    }
}
