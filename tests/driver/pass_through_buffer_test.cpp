// The pass-through buffer: small blocks of one key gathered into one
// command, a key change or a full buffer flushing, large blocks going out
// alone, failing flushes reported.
#include "driver/pass_through_buffer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/device.h"
#include "framework/class_ids.h"

namespace {

// A device that records the pass-through commands it is asked to make.
class RecordingDevice : public GDevice {
public:
    // One recorded call. The member order is the one the expected lists use: bytes, target, bundle
    // flag, markPending, direct; the defaulted comparison lets whole lists be compared at once.
    struct Made {
        std::string bytes;
        uint16_t target;
        int withBundle, markPending, direct;
        bool operator==(const Made&) const = default;
    };
    uint16_t createPassThrough(const uint8_t* data, uint32_t length, uint16_t target, int withBundle,
                               int markPending, int direct) override {
        // The bytes are copied, because the buffer may reuse its storage once the call returns. A
        // call is recorded before the answer is given, so a refused command shows up in the list
        // as well.
        made.push_back({std::string(reinterpret_cast<const char*>(data), length), target, withBundle, markPending,
                        direct});
        return failWith;
    }
    std::vector<Made> made;
    // The answer to every createPassThrough call until a test changes it; 0 stands for success.
    uint16_t failWith = 0;
};

std::string block(std::size_t n, char c) { return std::string(n, c); }

// Hands a string to write() by pointer and length. The default key is target 788 with bundle flag
// 0, so a test names just the part of the key it changes.
uint16_t put(GPassThroughBuffer& b, const std::string& s, uint16_t target = 788, int withBundle = 0) {
    return b.write(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()), target, withBundle);
}

}  // namespace

TEST(PassThroughBufferTest, BlocksAreGatheredByKey) {
    using Made = RecordingDevice::Made;
    struct Step {
        std::string bytes;
        uint16_t target;
        int withBundle;
    };
    // The sizes probe the limits. 5631 + 5631 + 2 = 11264 bytes still leave as one command, 5600 +
    // 5600 + 100 = 11300 do not, and a single block of 6000 bytes bypasses the gathering.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Made> made;  // after the steps and a flush
    } cases[] = {
        {"two blocks of one key make one command",
         {{block(100, 'a'), 788, 0}, {block(100, 'b'), 788, 0}},
         {{block(100, 'a') + block(100, 'b'), 788, 0, 1, 0}}},
        {"another target flushes the first",
         {{block(100, 'a'), 788, 0}, {block(10, 'b'), 767, 0}},
         {{block(100, 'a'), 788, 0, 1, 0}, {block(10, 'b'), 767, 0, 1, 0}}},
        {"another bundle flag flushes the first",
         {{block(5, 'a'), 788, 0}, {block(5, 'b'), 788, 1}},
         {{block(5, 'a'), 788, 0, 1, 0}, {block(5, 'b'), 788, 1, 1, 0}}},
        {"a 6000-byte block flushes and goes alone",
         {{block(100, 'a'), 788, 0}, {block(6000, 'b'), 788, 0}},
         {{block(100, 'a'), 788, 0, 1, 0}, {block(6000, 'b'), 788, 0, 1, 0}}},
        {"5631 bytes are still buffered",
         {{block(5631, 'a'), 788, 0}, {block(1, 'b'), 788, 0}},
         {{block(5631, 'a') + "b", 788, 0, 1, 0}}},
        {"a block that would overflow flushes first",
         {{block(5600, 'a'), 788, 0}, {block(5600, 'b'), 788, 0}, {block(100, 'c'), 788, 0}},
         {{block(11200, 'a').replace(5600, 5600, block(5600, 'b')), 788, 0, 1, 0}, {block(100, 'c'), 788, 0, 1, 0}}},
        {"a buffer filled exactly is one command",
         {{block(5631, 'a'), 788, 0}, {block(5631, 'b'), 788, 0}, {block(2, 'c'), 788, 0}},
         {{block(5631, 'a') + block(5631, 'b') + "cc", 788, 0, 1, 0}}},
    };
    for (const Case& c : cases) {
        // A new device and buffer for each case, so that no gathered bytes or recorded commands
        // carry over.
        RecordingDevice device;
        GPassThroughBuffer buffer;
        buffer.attach(nullptr, &device);
        EXPECT_EQ(buffer.kind(), classid::GPassThroughCommand);
        for (const Step& s : c.steps) EXPECT_EQ(put(buffer, s.bytes, s.target, s.withBundle), 0) << c.name;
        EXPECT_EQ(buffer.flush(), 0) << c.name;
        EXPECT_EQ(buffer.hasPending(), 0);
        EXPECT_EQ(device.made, c.made) << c.name;
        EXPECT_EQ(buffer.flush(), 0) << "an empty buffer flushes to 0";
        // The second flush had nothing to send, so it must not have made an empty command.
        EXPECT_EQ(device.made.size(), c.made.size());
    }
}

TEST(PassThroughBufferTest, FailuresAreReported) {
    RecordingDevice device;
    GPassThroughBuffer buffer;
    // Without a device the write is refused with 8 at once, although the one byte would fit into
    // the buffer.
    EXPECT_EQ(put(buffer, "x"), 8) << "no device";
    buffer.attach(nullptr, &device);
    EXPECT_EQ(put(buffer, "abc"), 0);
    EXPECT_EQ(buffer.hasPending(), 1);
    device.failWith = 5;
    // The key change's flush fails: the new block is not taken.
    EXPECT_EQ(put(buffer, "def", 767), 5);
    // The failed flush has also dropped "abc", so neither the old block nor the new one is left to
    // be sent later.
    EXPECT_EQ(buffer.buffered(), 0u);
    // The buffer is empty at this point, so the 5 comes from the block's own command and not from
    // a flush ahead of it.
    EXPECT_EQ(put(buffer, block(6000, 'z')), 5) << "a direct block's own failure";
    device.failWith = 0;
    EXPECT_EQ(put(buffer, ""), 0);
    // Null data is answered like an empty block, even with a length of 5: success, and nothing is
    // gathered.
    EXPECT_EQ(buffer.write(nullptr, 5, 788, 0), 0);
    EXPECT_EQ(buffer.buffered(), 0u);
}
