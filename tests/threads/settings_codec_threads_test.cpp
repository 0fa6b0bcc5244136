// One settings codec used by two threads at once, one writing and reading
// in each mode: every stream is the one the mode gives alone.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "settings_codec_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_settings_codec_threads_test {

using namespace codectest;

namespace {

constexpr int kRounds = 200;

TEST(SettingsCodecThreads, TwoThreadsInTwoModesGetTheirOwnStreams) {
    GSettingsCodec codec;
    TestPrinter printer;
    auto* tree = new GAttributeComposite(kOpen);
    tree->insert(new GValueAttribute(7, 42));
    tree->insert(new GValueAttribute(-300, 43));
    const Bytes alone0 = encode(codec, tree, kMode0);
    const Bytes alone1 = encode(codec, tree, kMode1);
    ASSERT_NE(alone0, alone1) << "the modes write different streams";
    bool same0 = true, same1 = true, read0 = true, read1 = true;
    auto work = [&](int mode, const Bytes& alone, bool& same, bool& read) {
        for (int i = 0; i < kRounds; ++i) {
            int32_t result = 0;
            if (encode(codec, tree, mode, &result) != alone || result != 1) same = false;
            GObject* back = decode(codec, alone, &printer, mode);
            if (!back || !back->equals(*tree)) read = false;
            framework::releaseObject(back);
        }
    };
    std::thread one([&] { work(kMode0, alone0, same0, read0); });
    std::thread two([&] { work(kMode1, alone1, same1, read1); });
    one.join();
    two.join();
    EXPECT_TRUE(same0 && same1) << "every stream as its mode gives it alone";
    EXPECT_TRUE(read0 && read1) << "every stream read back in its mode";
    framework::releaseObject(tree);
}

}  // namespace

}  // namespace qvt_settings_codec_threads_test
