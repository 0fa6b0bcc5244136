// The PCL XL stream writer: the encoding of every value form, the header
// line, the buffer discipline (no scalar split across deliveries) and the
// stop on a refused operator or attribute; the run-length form of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "pclxl/xl_stream.h"
#include "support/pclxl_images.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_xl_stream_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps every delivery apart, so tests can see where the buffer was cut.
class RecordingSink : public GXLStreamSink {
public:
    // Copies the bytes, because the tests look at them after the stream and its buffer are gone.
    // The delivery is recorded even when the answer is a failure, which FlushAnswersTheSinksResult
    // relies on.
    uint16_t flush(GOutputStream*, void*, const uint8_t* data, int32_t length) override {
        deliveries.emplace_back(data, data + length);
        return status;
    }
    // Joins the deliveries in the order they came. Bytes still waiting in the stream's buffer are
    // not among them, so a test that wants the whole output flushes first.
    Bytes all() const {
        Bytes out;
        for (const Bytes& d : deliveries) out.insert(out.end(), d.begin(), d.end());
        return out;
    }
    // One entry for each flush call. The borders between entries show where the buffer was cut,
    // which all() hides.
    std::vector<Bytes> deliveries;
    uint16_t status = 0;  // what each delivery answers
};

// The bytes one writer call produces in a fresh stream.
Bytes bytesOf(const std::function<void(GXLStream*)>& write, int32_t size = 8192) {
    // Declared before the stream is made, since the stream keeps delivering to it until it is
    // destroyed.
    RecordingSink sink;
    GXLStream* s = xlStreamCreate(size, &sink, nullptr);
    write(s);
    // Without this flush, short output would stay in the buffer and the sink would have nothing to
    // show, as destroying the stream is not relied on to deliver it.
    xlStreamFlush(s);
    xlStreamDestroy(s);
    return sink.all();
}

}  // namespace

TEST(XlStream, EncodesEveryValueForm) {
    // As bits these are 0x3F800000 and, for the next one, 0xBF000000. Their bytes are uneven, so a
    // wrong byte order shows.
    const GReal one(1.0f);
    const GReal half(-0.5f);
    const GReal r1[] = {one, half};
    const uint8_t u8s[] = {1, 2};
    // The two bytes of each value differ, so the same array serves three checks: low byte first
    // gives 2 1 4 3, high byte first gives 1 2 3 4, and the low bytes alone give 2 4.
    const uint16_t u16s[] = {0x0102, 0x0304};
    const uint32_t u32s[] = {0x01020304};
    const int16_t s16s[] = {-1};
    const int32_t s32s[] = {-2};
    struct Case {
        const char* what;
        std::function<void(GXLStream*)> write;
        // The whole output, tags included. The length in front of data counts bytes, not elements,
        // so one uint16 gives FA 02 00 00 00 and two bytes. That length stays low byte first even
        // where the data is big-endian. xlDataLength changes from FB with one byte to FA with four
        // between 255 and 256, while xlDataLength32 uses FA even for 5.
        Bytes expected;
    };
    // The tags follow a pattern. The base gives the shape: C0 for one value, D0 for a pair, E0 for
    // a box, C8 for an array. Added to it is the type: 0 ubyte, 1 uint16, 2 uint32, 3 sint16, 4
    // sint32, 5 real32. So a sint16 box is E3. An array puts its count, as a uint16 with its own
    // C1 tag, between its tag and the elements.
    const Case cases[] = {
        {"ubyte", [](GXLStream* s) { xlUByte(s, 0xAB); }, {0xC0, 0xAB}},
        {"uint16", [](GXLStream* s) { xlUInt16(s, 0x1234); }, {0xC1, 0x34, 0x12}},
        {"uint32", [](GXLStream* s) { xlUInt32(s, 0x12345678); }, {0xC2, 0x78, 0x56, 0x34, 0x12}},
        {"sint16", [](GXLStream* s) { xlSInt16(s, -2); }, {0xC3, 0xFE, 0xFF}},
        {"sint32", [](GXLStream* s) { xlSInt32(s, -2); }, {0xC4, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"real32", [&](GXLStream* s) { xlReal32(s, one); }, {0xC5, 0x00, 0x00, 0x80, 0x3F}},
        {"ubyte xy", [](GXLStream* s) { xlUByteXY(s, 1, 2); }, {0xD0, 1, 2}},
        {"uint16 xy", [](GXLStream* s) { xlUInt16XY(s, 10, 20); }, {0xD1, 0x0A, 0x00, 0x14, 0x00}},
        {"uint32 xy", [](GXLStream* s) { xlUInt32XY(s, 1, 0x10000); }, {0xD2, 1, 0, 0, 0, 0, 0, 1, 0}},
        {"sint16 xy", [](GXLStream* s) { xlSInt16XY(s, -1, 1); }, {0xD3, 0xFF, 0xFF, 1, 0}},
        {"sint32 xy", [](GXLStream* s) { xlSInt32XY(s, -1, 1); }, {0xD4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
        {"real32 xy", [&](GXLStream* s) { xlReal32XY(s, one, half); },
         {0xD5, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}},
        {"ubyte box", [](GXLStream* s) { xlUByteBox(s, 1, 2, 3, 4); }, {0xE0, 1, 2, 3, 4}},
        {"uint16 box", [](GXLStream* s) { xlUInt16Box(s, 1, 2, 3, 0x100); }, {0xE1, 1, 0, 2, 0, 3, 0, 0, 1}},
        {"uint32 box", [](GXLStream* s) { xlUInt32Box(s, 1, 2, 3, 4); },
         {0xE2, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        {"sint16 box", [](GXLStream* s) { xlSInt16Box(s, -1, 2, 3, 4); }, {0xE3, 0xFF, 0xFF, 2, 0, 3, 0, 4, 0}},
        {"sint32 box", [](GXLStream* s) { xlSInt32Box(s, -1, 2, 3, 4); },
         {0xE4, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        {"real32 box", [&](GXLStream* s) { xlReal32Box(s, one, one, half, half); },
         {0xE5, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xBF, 0, 0, 0, 0xBF}},
        {"ubyte array", [&](GXLStream* s) { xlUByteArray(s, u8s, 2); }, {0xC8, 0xC1, 2, 0, 1, 2}},
        {"ubyte array from 16", [&](GXLStream* s) { xlUByteArrayFrom16(s, u16s, 2); }, {0xC8, 0xC1, 2, 0, 2, 4}},
        {"uint16 array", [&](GXLStream* s) { xlUInt16Array(s, u16s, 2); }, {0xC9, 0xC1, 2, 0, 2, 1, 4, 3}},
        {"uint32 array", [&](GXLStream* s) { xlUInt32Array(s, u32s, 1); }, {0xCA, 0xC1, 1, 0, 4, 3, 2, 1}},
        {"sint16 array", [&](GXLStream* s) { xlSInt16Array(s, s16s, 1); }, {0xCB, 0xC1, 1, 0, 0xFF, 0xFF}},
        {"sint32 array", [&](GXLStream* s) { xlSInt32Array(s, s32s, 1); },
         {0xCC, 0xC1, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"real32 array", [&](GXLStream* s) { xlReal32Array(s, r1, 1); }, {0xCD, 0xC1, 1, 0, 0, 0, 0x80, 0x3F}},
        {"length 255", [](GXLStream* s) { xlDataLength(s, 255); }, {0xFB, 0xFF}},
        {"length 256", [](GXLStream* s) { xlDataLength(s, 256); }, {0xFA, 0x00, 0x01, 0x00, 0x00}},
        {"length32 5", [](GXLStream* s) { xlDataLength32(s, 5); }, {0xFA, 5, 0, 0, 0}},
        {"data bytes", [&](GXLStream* s) { xlDataBytes(s, u8s, 2); }, {0xFA, 2, 0, 0, 0, 1, 2}},
        {"data 16", [&](GXLStream* s) { xlData16(s, u16s, 1); }, {0xFA, 2, 0, 0, 0, 2, 1}},
        {"data 16 big", [&](GXLStream* s) { xlData16BigEndian(s, u16s, 1); }, {0xFA, 2, 0, 0, 0, 1, 2}},
        {"data 32", [&](GXLStream* s) { xlData32(s, u32s, 1); }, {0xFA, 4, 0, 0, 0, 4, 3, 2, 1}},
        {"data 32 big", [&](GXLStream* s) { xlData32BigEndian(s, u32s, 1); }, {0xFA, 4, 0, 0, 0, 1, 2, 3, 4}},
        {"data real", [&](GXLStream* s) { xlDataReal32(s, r1, 1); }, {0xFA, 4, 0, 0, 0, 0, 0, 0x80, 0x3F}},
        {"data real big", [&](GXLStream* s) { xlDataReal32BigEndian(s, r1, 1); },
         {0xFA, 4, 0, 0, 0, 0x3F, 0x80, 0, 0}},
        {"raw 16 big", [](GXLStream* s) { xlRaw16BigEndian(s, 0x0102); }, {1, 2}},
        {"raw 32", [](GXLStream* s) { xlRaw32(s, 0x01020304); }, {4, 3, 2, 1}},
        {"raw real big", [&](GXLStream* s) { xlRawReal32BigEndian(s, half); }, {0xBF, 0, 0, 0}},
        {"raw low bytes", [&](GXLStream* s) { xlRawBytesFrom16(s, u16s, 2); }, {2, 4}},
        {"raw 16 array big", [&](GXLStream* s) { xlRaw16ArrayBigEndian(s, u16s, 2); }, {1, 2, 3, 4}},
        {"attribute", [](GXLStream* s) { xlWriteAttribute(s, 137); }, {0xF8, 0x89}},
        {"operator", [](GXLStream* s) { xlWriteOperator(s, 0x41); }, {0x41}},
    };
    // Each case gets a stream of its own, so a status set by one cannot silence the next. The
    // lambdas hold references to the arrays above, which are still alive here.
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.write), c.expected) << c.what;
}

TEST(XlStream, WritesTheHeaderLine) {
    // The leading space belongs to the comment: the writer puts the text straight after the word
    // Comment.
    const std::string comment = " made here";
    Bytes got = bytesOf([&](GXLStream* s) {
        xlWriteStreamHeader(s, 2, 1, comment.data(), static_cast<int32_t>(comment.size()));
    });
    EXPECT_EQ(std::string(got.begin(), got.end()), ") QV-PCL XL;2;1;Comment made here\n");
    // An empty comment drops just its own text. The word Comment and the line end stay.
    got = bytesOf([](GXLStream* s) { xlWriteStreamHeader(s, 2, 0, "", 0); });
    EXPECT_EQ(std::string(got.begin(), got.end()), ") QV-PCL XL;2;0;Comment\n");
}

TEST(XlStream, CreationNeedsASinkAndASize) {
    RecordingSink sink;
    EXPECT_EQ(xlStreamCreate(0, &sink, nullptr), nullptr);
    EXPECT_EQ(xlStreamCreate(8192, nullptr, nullptr), nullptr);
    // The third argument is an arbitrary value that must not be followed as a pointer.
    // RecordingSink ignores it, and other tests pass null.
    GXLStream* s = xlStreamCreate(8192, &sink, reinterpret_cast<void*>(7));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status, 0);
    xlStreamDestroy(s);
}

TEST(XlStream, RefusedOperatorOrAttributeStopsTheStream) {
    struct Case {
        const char* what;
        std::function<void(GXLStream*)> refuse;
        int16_t status;
    };
    // 0x141 and 0x189 have the low bytes 0x41 and 0x89, which are accepted, so a check made after
    // cutting the number to a byte would let them through. 0xBA is the operator the test reader
    // lists as a pass-through extension; the writer still refuses it.
    const Case cases[] = {
        {"operator 0x45", [](GXLStream* s) { xlWriteOperator(s, 0x45); }, pclxl::kOperatorUndefined},
        {"operator 0x141", [](GXLStream* s) { xlWriteOperator(s, 0x141); }, pclxl::kOperatorUndefined},
        {"operator 0xBA", [](GXLStream* s) { xlWriteOperator(s, 0xBA); }, pclxl::kOperatorUndefined},
        {"attribute 46", [](GXLStream* s) { xlWriteAttribute(s, 46); }, pclxl::kAttributeUndefined},
        {"attribute 0x189", [](GXLStream* s) { xlWriteAttribute(s, 0x189); }, pclxl::kAttributeUndefined},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        GXLStream* s = xlStreamCreate(64, &sink, nullptr);
        // Good output from before the refusal, which must survive it. These two bytes are what the
        // sink holds at the end.
        xlUByte(s, 1);
        c.refuse(s);
        EXPECT_EQ(s->status, c.status) << c.what;
        // This value and the operator after it are valid in themselves. They must vanish because
        // the status is already set.
        xlUInt16(s, 2);
        xlWriteOperator(s, 0x41);
        xlStreamFlush(s);
        EXPECT_EQ(sink.all(), (Bytes{0xC0, 0x01})) << c.what << ": nothing after the refusal";
        // The answer is the number of bytes written, here C0 01. The refused item and what
        // followed it do not count.
        EXPECT_EQ(xlStreamDestroy(s), 2u);
    }
    EXPECT_STREQ(xlErrorText(pclxl::kOperatorUndefined), "XL Library: Operator Number Undefined");
    // This text is the same one that -8 gets below, so the text alone does not tell the two apart;
    // the status does.
    EXPECT_STREQ(xlErrorText(pclxl::kAttributeUndefined), "XL Library: Number of Error Reported is Undefined");
    EXPECT_STREQ(xlErrorText(pclxl::kZeroBufferSize), "XL Library: A Stream Buffer Size of Zero Was Requested");
    EXPECT_STREQ(xlErrorText(0), "XL Library: No Errors Detected");
    EXPECT_STREQ(xlErrorText(-8), "XL Library: Number of Error Reported is Undefined");
}

TEST(XlStream, AcceptsExactlyTheOperatorAndAttributeSets) {
    std::string operators, attributes;
    // Going past 255 catches a check that looks at the low byte alone: 257 would then pass as
    // attribute 1.
    for (uint32_t n = 0; n < 300; ++n) {
        if (pclxl::operatorAccepted(n)) operators += std::to_string(n) + " ";
        if (pclxl::attributeAccepted(n)) attributes += std::to_string(n) + " ";
    }
    // Both ends are included, and a space follows each number just as in the collected lists, so
    // ranges can be joined with plus. Comparing text makes a failure print the numbers themselves.
    auto range = [](uint32_t first, uint32_t last) {
        std::string out;
        for (uint32_t n = first; n <= last; ++n) out += std::to_string(n) + " ";
        return out;
    };
    EXPECT_EQ(operators, range(0x41, 0x44) + range(0x46, 0x4C) + range(0x4F, 0x56) + range(0x5B, 0x82) +
                             range(0x84, 0x86) + range(0x91, 0x91) + range(0x93, 0x93) + range(0x95, 0x99) +
                             range(0x9B, 0x9B) + range(0x9D, 0xA3) + range(0xA8, 0xAA) + range(0xB0, 0xB6) +
                             range(0xB8, 0xB9) + range(0xBF, 0xBF));
    EXPECT_EQ(attributes, range(1, 28) + range(33, 45) + range(47, 54) + range(65, 84) + range(97, 105) +
                              range(107, 115) + range(129, 130) + range(134, 134) + range(136, 140) +
                              range(143, 143) + range(145, 173) + range(175, 177));
}

TEST(XlStream, LongArraysCrossDeliveriesWithoutSplittingAValue) {
    // 5000 values are 10000 bytes, more than the 8192 of the buffer, so at least one delivery must
    // happen before the stream is destroyed.
    std::vector<uint16_t> values(5000);
    // The largest value is 4999 * 7 + 1 = 34994, which fits 16 bits. No two elements are equal, so
    // a lost or repeated one shows.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i * 7 + 1);
    RecordingSink sink;
    GXLStream* s = xlStreamCreate(8192, &sink, nullptr);
    xlUByte(s, 0);  // an odd start, so the elements do not line up with the buffer
    xlUInt16Array(s, values.data(), static_cast<uint32_t>(values.size()));
    // Two bytes for the ubyte with its tag, four for the array's tag and tagged count, then the
    // elements: 10006 in all.
    const uint32_t written = 2 + 4 + 2 * 5000;
    EXPECT_EQ(xlStreamDestroy(s), written) << "bytes still buffered count too";
    ASSERT_GE(sink.deliveries.size(), 1u);
    // Every delivery but the unflushed rest ends on an element boundary:
    // after the 6 header bytes, whole 2-byte values.
    std::size_t offset = 0;
    for (const Bytes& d : sink.deliveries) {
        offset += d.size();
        // The offset is the running total, so a cut at byte 8191 would leave 8185, which is odd,
        // and fail. Should a delivery end before byte 6, the unsigned difference wraps around but
        // keeps its parity.
        EXPECT_EQ((offset - 6) % 2, 0u) << "a value split at byte " << offset;
    }
    // And what was delivered is the array, in order.
    Bytes all = sink.all();
    // The bound asks for the second byte of the pair as well, so the loop stops at what was
    // delivered. No flush was made, and the tail of the array may be absent.
    for (std::size_t i = 0; 6 + 2 * i + 1 < all.size(); ++i) {
        ASSERT_EQ(all[6 + 2 * i] | (all[7 + 2 * i] << 8), values[i]) << i;
    }
}

TEST(XlStream, ScalarsNeverStraddleABufferInATinyBuffer) {
    RecordingSink sink;
    // Five bytes hold one tag and one 4-byte value exactly, which leaves no slack for a second
    // item.
    GXLStream* s = xlStreamCreate(5, &sink, nullptr);
    xlUInt32(s, 0x11223344);
    xlUInt32(s, 0x55667788);
    xlStreamFlush(s);
    xlStreamDestroy(s);
    // Tag and value are separate items: the 4-byte value never splits.
    for (const Bytes& d : sink.deliveries) {
        if (d.size() >= 4) continue;
        // A delivery under four bytes cannot hold a whole value, so it may contain nothing but
        // tags. None of the value bytes, 0x11 to 0x88, equals 0xC2, so a piece of a value cannot
        // pass for a tag.
        for (uint8_t b : d) EXPECT_TRUE(b == 0xC2) << "a value cut: delivery of " << d.size();
    }
    EXPECT_EQ(sink.all(), (Bytes{0xC2, 0x44, 0x33, 0x22, 0x11, 0xC2, 0x88, 0x77, 0x66, 0x55}));
}

TEST(XlStream, AnArrayLongerThanItsCountCanSayIsRefusedWhole) {
    // 65535 elements go out; one more would be counted 0 while every element
    // followed, and the printer would read the rest as operators.
    for (const uint32_t n : {65535u, 65536u, 70000u}) {
        // The count field has 16 bits, so 70000 would be announced as 70000 - 65536 = 4464, a
        // count that looks quite ordinary.
        const std::vector<uint8_t> values(n, 0x41);
        RecordingSink sink;
        GXLStream* s = xlStreamCreate(8192, &sink, nullptr);
        xlUByte(s, 1);
        xlUByteArray(s, values.data(), n);
        xlWriteOperator(s, 0x41);
        xlStreamFlush(s);
        const Bytes all = sink.all();
        if (n <= 65535) {
            EXPECT_EQ(s->status, 0);
            // The ubyte takes 2 bytes, the array's tag and count 4, the elements n, and the
            // operator 1. The count itself is at bytes 4 and 5, behind C0 01 C8 C1.
            ASSERT_EQ(all.size(), 2u + 4u + n + 1u);
            EXPECT_EQ(all[4] | all[5] << 8, static_cast<int>(n));
        } else {
            EXPECT_EQ(s->status, pclxl::kArrayTooLong) << n;
            EXPECT_EQ(all, (Bytes{0xC0, 0x01})) << n << ": nothing of the array, nothing after it";
        }
        xlStreamDestroy(s);
    }
    EXPECT_STREQ(xlErrorText(pclxl::kArrayTooLong), "XL Library: Array of More Than 65535 Elements");
}

// The stream's flush answers what its sink answered, and empties the
// buffer either way.
TEST(XlStream, FlushAnswersTheSinksResult) {
    RecordingSink sink;
    GXLStream* s = xlStreamCreate(64, &sink, nullptr);
    ASSERT_NE(s, nullptr);
    xlUByte(s, 1);
    EXPECT_EQ(xlStreamFlush(s), 0);
    sink.status = 42;
    xlUByte(s, 2);
    // The sink's 42 comes back unchanged as the flush result.
    EXPECT_EQ(xlStreamFlush(s), 42);
    // All of the buffer is free again after the failed flush, so the same bytes are not delivered
    // a second time.
    EXPECT_EQ(s->free, s->size);
    EXPECT_EQ(sink.all(), (Bytes{0xC0, 1, 0xC0, 2}));
    xlStreamDestroy(s);
}

namespace {

Bytes repeated(std::size_t n, uint8_t value) { return Bytes(n, value); }
// Neighbouring bytes differ, so the encoder finds no run in it. Values start again at 0 after 255.
Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The row's run-length form, through a buffer of exactly the size the
// count says.
Bytes runLength(const Bytes& row, uint32_t limit = 0) {
    // A limit of 0 means none. Otherwise the result has to stay below the limit, so limit - 1
    // bytes are the most that may be written, and the buffer is made large enough for that too. A
    // refused row answers 0, which leaves the returned vector empty.
    const uint32_t count = xlRunLengthCount(row.data(), static_cast<uint32_t>(row.size()));
    Bytes out(std::max<uint32_t>(count, limit == 0 ? 0 : limit - 1));
    out.resize(xlRunLength(row.data(), static_cast<uint32_t>(row.size()), out.data(), limit));
    return out;
}

}  // namespace

TEST(XlRunLength, RowsGiveTheirItems) {
    struct Case {
        const char* what;
        Bytes row, expected;
    };
    // A control byte c from 0 up is followed by c + 1 literal bytes; a negative one repeats the
    // next byte 1 - c times. So 0x03 introduces 4 literals and 0xFD, which is -3, makes 4 copies.
    // 300 equal bytes become 127 + 127 + 46, with controls 0x82, 0x82 and 0xD3. Rows are filled up
    // with zeros to a multiple of four, and that padding is an item of its own, not joined to a
    // literal before it.
    const Case cases[] = {
        {"empty", {}, {}},
        {"four different bytes", {1, 2, 3, 4}, {0x03, 1, 2, 3, 4}},
        {"a run of four", {7, 7, 7, 7}, {0xFD, 7}},
        {"a pair inside a literal starts a run", {1, 2, 2, 3}, {0x00, 1, 0xFF, 2, 0x00, 3}},
        // Padding: 3 zero bytes as a run, 2 as a run, 1 as a literal.
        {"one byte and three of padding", {5}, {0x00, 5, 0xFE, 0}},
        {"a run then a literal and two of padding", {9, 9, 1, 2, 3, 4}, {0xFF, 9, 0x03, 1, 2, 3, 4, 0xFF, 0}},
        {"seven bytes and one of padding", counting(7), joined({{0x06}, counting(7), {0x00, 0}})},
        // Runs and literals stop at 127.
        {"300 equal bytes", repeated(300, 0xAA), {0x82, 0xAA, 0x82, 0xAA, 0xD3, 0xAA}},
        {"128 equal bytes: the last one a literal", repeated(128, 0x11),
         {0x82, 0x11, 0x00, 0x11}},
        {"127 different bytes and one of padding", counting(127), joined({{0x7E}, counting(127), {0x00, 0}})},
        {"128 different bytes", counting(128), joined({{0x7E}, counting(127), {0x00, 127}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runLength(c.row), c.expected);
        EXPECT_EQ(xlRunLengthCount(c.row.data(), static_cast<uint32_t>(c.row.size())), c.expected.size());
    }
}

TEST(XlRunLength, EveryRowDecodesToItselfPaddedAndItsCountAgrees) {
    // Rows of every length up to 300 from runs of random lengths (some
    // longer than an item holds) and random literals.
    uint32_t seed = 12345;
    // A fixed seed makes a failure repeat exactly. The upper 16 bits are used because the low bits
    // of such a generator repeat after short periods. n must not be 0.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (uint32_t length = 0; length <= 300; ++length) {
        for (int variant = 0; variant < 4; ++variant) {
            Bytes row;
            while (row.size() < length) {
                // Variant 0 makes stretches of 1 to 3 bytes, the others up to 200, and the last
                // stretch is cut to fit the row.
                const std::size_t n = std::min<std::size_t>(length - row.size(), 1 + next(variant == 0 ? 3 : 200));
                const uint8_t value = static_cast<uint8_t>(next(variant == 1 ? 2 : 256));
                // About one byte in four is replaced by a random one, which breaks runs into
                // literals. Variant 3 keeps its stretches whole, so runs over 127 do occur.
                for (std::size_t i = 0; i < n; ++i) row.push_back(next(4) == 0 && variant != 3 ? uint8_t(next(256)) : value);
            }
            SCOPED_TRACE(std::to_string(length) + " bytes, variant " + std::to_string(variant));
            const Bytes packed = runLength(row);
            ASSERT_EQ(xlRunLengthCount(row.data(), length), packed.size());
            // Every item is a run of 2 to 127 or a literal of 1 to 127.
            for (std::size_t i = 0; i < packed.size();) {
                const int8_t control = static_cast<int8_t>(packed[i]);
                ASSERT_NE(control, -128) << "at " << i;
                ASSERT_GE(control, -126) << "a run of more than 127 at " << i;
                ASSERT_LE(control, 126) << "a literal of more than 127 at " << i;
                // A literal takes its control byte and control + 1 data bytes, a run always two
                // bytes. A control of 3 therefore moves on by 5.
                i += control >= 0 ? 2 + static_cast<std::size_t>(control) : 2;
            }
            Bytes unpacked;
            ASSERT_TRUE(qvtest::unpackRunLength(packed, unpacked));
            Bytes padded = row;
            // Rounds up to a multiple of four: 5 becomes 8, while 0 and 4 stay as they are.
            padded.resize((row.size() + 3) / 4 * 4, 0);
            ASSERT_EQ(unpacked, padded);
        }
    }
}

TEST(XlRunLength, AnOutputThatWouldReachTheLimitAnswersZero) {
    const Bytes row = joined({repeated(20, 3), counting(9)});  // 2 + 10 + 2 of padding
    const uint32_t size = xlRunLengthCount(row.data(), static_cast<uint32_t>(row.size()));
    ASSERT_EQ(size, 14u);
    const Bytes whole = runLength(row);
    // The limit itself is out of reach: 14 bytes pass with a limit of 15 and are refused with 14.
    EXPECT_EQ(runLength(row, size + 1), whole) << "below the limit";
    for (uint32_t limit : {size, size - 1, 3u, 2u, 1u}) {
        SCOPED_TRACE(limit);
        // Nothing at or past the limit's last byte is touched.
        Bytes out(size + 8, 0xEE);
        EXPECT_EQ(xlRunLength(row.data(), static_cast<uint32_t>(row.size()), out.data(), limit), 0u);
        // A refused call may leave part of the row in front of this point. With a limit of 14,
        // byte 13 and those after it must still hold the filler.
        for (std::size_t i = limit - 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;
    }
    // A row that does not shrink: 4 different bytes take 5.
    const Bytes plain = {1, 2, 3, 4};
    Bytes out(8);
    // The literal needs one control byte and 4 data bytes. That reaches a limit of 5 but stays
    // below 6.
    EXPECT_EQ(xlRunLength(plain.data(), 4, out.data(), 5), 0u);
    EXPECT_EQ(xlRunLength(plain.data(), 4, out.data(), 6), 5u);
    // No room at all, no row.
    EXPECT_EQ(xlRunLength(plain.data(), 4, nullptr, 0), 0u);
    // With both pointers given, limit 0 means no limit, as in runLength(). Here the missing row is
    // what makes the answer 0.
    EXPECT_EQ(xlRunLength(nullptr, 4, out.data(), 0), 0u);
}

}  // namespace qvt_xl_stream_test
