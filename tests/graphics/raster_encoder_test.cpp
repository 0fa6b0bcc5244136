// The PCL raster encoders: the byte forms of methods 2, 3 and 5 on known
// rows, and rows of every kind decoded back by the test's own decoders.
#include "graphics/raster_encoder.h"

#include <gtest/gtest.h>

#include "raster_test_support.h"

using namespace rastertest;

namespace {

// The parentheses select the count-and-value constructor; braces would build a two-byte list out
// of n and v.
Bytes filled(std::size_t n, uint8_t v) { return Bytes(n, v); }

// Lets an expected encoding be written as its pieces: braced literals for the headers next to rows
// kept in variables. An empty piece adds nothing.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// A packet starts with a signed byte: n from 0 to 127 announces n + 1 literal bytes, and a
// negative n repeats the next byte 1 - n times. 0xFF is -1 and gives two copies, 0xFE gives three,
// and 0x81 is -127 and gives 128, the longest run. That is why 129 equal bytes need a second
// packet. Keeping 1, 2, 2, 3 in one literal costs 5 bytes; splitting out the pair would cost 6.
TEST(PackBitsTest, KnownRowsGiveTheirPackets) {
    struct Case {
        const char* name;
        Bytes row;
        // Zero bytes the encoder has to act as if they followed the row. They are not in the row
        // vector, and they can form a run of their own, as the three in the padding case do.
        uint32_t pad;
        Bytes expected;
    } cases[] = {
        {"two equal bytes", {0xA, 0xA}, 0, {0xFF, 0xA}},
        {"a literal then three equal", {0xA, 0xB, 0xB, 0xB}, 0, {0x00, 0xA, 0xFE, 0xB}},
        {"two equal bytes stay in a literal", {1, 2, 2, 3}, 0, {0x03, 1, 2, 2, 3}},
        {"128 equal bytes", filled(128, 7), 0, {0x81, 7}},
        {"129 equal bytes", filled(129, 7), 0, {0x81, 7, 0x00, 7}},
        {"padding is encoded as zeros", {5}, 3, {0x00, 5, 0xFE, 0}},
        {"empty row", {}, 0, {}},
    };
    for (const Case& c : cases) {
        // The bound has to cover the padding too, because the padding is encoded along with the
        // row. The buffer is trimmed to the returned length afterwards, so the comparison also
        // catches surplus bytes.
        Bytes out(graphics::packBitsBound(static_cast<uint32_t>(c.row.size()) + c.pad));
        const uint32_t n = graphics::packBits(c.row.data(), static_cast<uint32_t>(c.row.size()), c.pad, 0, out.data());
        out.resize(n);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // A literal reaching 128 bytes is closed; the next starts anew.
    Bytes ramp(130);
    // No two neighbours are equal, so the encoder finds no run and has to send everything as
    // literals.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    Bytes out(graphics::packBitsBound(130));
    out.resize(graphics::packBits(ramp.data(), 130, 0, 0, out.data()));
    // 128 bytes with their header make 129, and the remaining two with theirs make 3, so 132 in
    // total. The second header therefore sits at index 129, where 1 announces two bytes. The
    // ASSERT also keeps both index checks inside the buffer.
    ASSERT_EQ(out.size(), 132u);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 1);
}

// A command byte holds the number of replaced bytes minus one in its top three bits and the offset
// in the low five. An offset field of 31 means that further offset bytes follow and are added, and
// each 255 among them calls for another. So 286 is sent as 31 + 255 + 0, and eight bytes at offset
// 0 give 7 << 5.
TEST(DeltaRowTest, KnownRowsGiveTheirCommands) {
    struct Case {
        const char* name;
        // Bytes at the front that match the seed; this count is the offset the first command has
        // to express.
        std::size_t unchanged;
        // At most eight in this table, so each case fits in one command and the expected output is
        // a single head followed by the data.
        std::size_t changed;
        Bytes expectedHead;  // command and offset bytes of the first replacement
    } cases[] = {
        {"offset 30 fits the command", 30, 1, {30}},
        {"offset 31 continues with 0", 31, 1, {31, 0}},
        {"offset 286 continues with 255 and 0", 286, 1, {31, 255, 0}},
        {"offset 0, eight bytes", 0, 8, {7 << 5}},
    };
    for (const Case& c : cases) {
        Bytes seed(c.unchanged + c.changed, 0);
        Bytes row = seed;
        // The values start at 0x40 and are never 0, so each of these bytes differs from the zero
        // seed and none of them can shorten the replacement.
        for (std::size_t i = 0; i < c.changed; ++i) row[c.unchanged + i] = static_cast<uint8_t>(0x40 + i);
        Bytes out(graphics::deltaRowBound(static_cast<uint32_t>(row.size())));
        out.resize(graphics::deltaRow(row.data(), seed.data(), static_cast<uint32_t>(row.size()), 0, out.data()));
        Bytes expected = c.expectedHead;
        for (std::size_t i = 0; i < c.changed; ++i) expected.push_back(static_cast<uint8_t>(0x40 + i));
        EXPECT_EQ(out, expected) << c.name;
    }
    // Nine changed bytes: eight, then one more at offset 0.
    Bytes seed(9, 0), row(9, 0x11);
    Bytes out(graphics::deltaRowBound(9));
    out.resize(graphics::deltaRow(row.data(), seed.data(), 9, 0, out.data()));
    // The second command's offset counts from the byte after the last replaced one, so the ninth
    // byte has offset 0 and not 8.
    EXPECT_EQ(out, cat({{7 << 5}, filled(8, 0x11), {0}, {0x11}}));
    // An unchanged row encodes to nothing; an inverted replacement is
    // complemented.
    out.resize(graphics::deltaRowBound(9));
    // out was trimmed to the previous result, so it is resized to the bound before it is used
    // again.
    EXPECT_EQ(graphics::deltaRow(row.data(), row.data(), 9, 0, out.data()), 0u);
    Bytes one(1, 0x0F), zero(1, 0);
    out.resize(graphics::deltaRow(one.data(), zero.data(), 1, 1, out.data()));
    // The changed byte is found by comparing the rows as given, 0x0F against 0. Only the byte
    // written is complemented, to 0xF0; the command byte in front stays 0, meaning one byte at
    // offset 0.
    EXPECT_EQ(out, (Bytes{0, 0xF0}));
}

TEST(AdaptiveEncoderTest, KnownRowsGiveTheirBlocks) {
    // Ten distinct bytes with a multiple of 4: method 0, twelve bytes.
    Bytes ten{1, 9, 2, 8, 3, 7, 4, 6, 5, 0};
    {
        RowFeeder eight({ten}, GRect16{0, 0, 10, 1}, 8);
        GAdaptiveEncoder enc(4, 0);
        enc.setUpstream(&eight);
        ASSERT_EQ(enc.start(), 1);
        auto rows = fetchAll(enc);
        ASSERT_EQ(rows.size(), 1u);
        // A block starts with the method number and a two-byte length, high byte first. The length
        // is 12 because ten bytes are padded up to the next multiple of 4, with zeros at the end.
        EXPECT_EQ(rows[0].data, cat({{0, 0, 12}, ten, {0, 0}}));
    }
    // A row repeated four times: its block, then 5, 0, 3; the row covers
    // four rows and is not to be repeated again.
    {
        RowFeeder feeder({filled(16, 0x55)}, GRect16{0, 0, 16, 4}, 8, {4});
        GAdaptiveEncoder enc(1, 0);
        enc.setUpstream(&feeder);
        ASSERT_EQ(enc.start(), 1);
        auto rows = fetchAll(enc);
        ASSERT_EQ(rows.size(), 1u);
        // 0xF1 is -15, so 0x55 is repeated 16 times, and the block length is 2. The closing 5, 0,
        // 3 asks for three more copies, which with the row itself makes four.
        EXPECT_EQ(rows[0].data, (Bytes{2, 0, 2, 0xF1, 0x55, 5, 0, 3}));
        // The repeats are already inside the data. A repeat of 4 here would make the receiver
        // multiply them a second time, while covered still tells how many rows of the page are
        // done.
        EXPECT_EQ(rows[0].row.repeat, 1);
        EXPECT_EQ(rows[0].row.covered, 4);
    }
    // The first row, and the first after a reset, is never a delta row,
    // even where a delta row would be shortest.
    {
        // All rows are zero and so equal to a seed of zeros. A delta row would have no data at
        // all, which makes this the input where the rule costs the most and a breach shows.
        RowFeeder feeder({Bytes(12, 0), Bytes(12, 0), Bytes(12, 0)}, GRect16{0, 0, 12, 3}, 8);
        GAdaptiveEncoder enc(1, 0);
        enc.setUpstream(&feeder);
        ASSERT_EQ(enc.start(), 1);
        Bytes buffer(enc.rowBufferSize());
        GScanlineRow row;
        ASSERT_EQ(enc.fetchRow(buffer.data(), enc.rowBufferSize(), row), 0);
        // Method 2 needs two data bytes for twelve zeros, so it is the shortest form once a delta
        // row is ruled out.
        EXPECT_EQ(buffer[0], 2) << "first row";
        ASSERT_EQ(enc.fetchRow(buffer.data(), enc.rowBufferSize(), row), 0);
        EXPECT_EQ(buffer[0], 3) << "an unchanged second row";
        // Only the block header is left: an unchanged row is a delta row of length 0.
        EXPECT_EQ(row.length, 3u);
        enc.resetSeedRow();
        ASSERT_EQ(enc.fetchRow(buffer.data(), enc.rowBufferSize(), row), 0);
        EXPECT_NE(buffer[0], 3) << "first row after the reset";
    }
}

namespace {

// deltaPrefixed gives the same delta rows as delta, with the byte count of each row in front. A
// new value needs a case in kindName, makeEncoder and decodeRows.
enum class Kind { uncompressed, tiff, delta, deltaPrefixed, adaptive };

const char* kindName(Kind k) {
    switch (k) {
        case Kind::uncompressed: return "method 0";
        case Kind::tiff: return "method 2";
        case Kind::delta: return "method 3";
        case Kind::deltaPrefixed: return "method 3 with prefix";
        case Kind::adaptive: return "method 5";
    }
    return "?";
}

// The caller owns the returned encoder and puts it into a unique_ptr. The last argument of
// GDeltaRowEncoder turns the length prefix on.
GScanlineEncoder* makeEncoder(Kind k, uint16_t multiple, int invert) {
    switch (k) {
        case Kind::uncompressed: return new GUncompressedEncoder(multiple, invert);
        case Kind::tiff: return new GTiffEncoder(multiple, invert);
        case Kind::delta: return new GDeltaRowEncoder(multiple, invert, 0);
        case Kind::deltaPrefixed: return new GDeltaRowEncoder(multiple, invert, 1);
        case Kind::adaptive: return new GAdaptiveEncoder(multiple, invert);
    }
    return nullptr;
}

// The rows a printer would build from the encoded rows.
std::vector<Bytes> decodeRows(Kind k, const std::vector<Fetched>& fetched, std::size_t len, uint16_t multiple,
                              std::string& fault) {
    std::vector<Bytes> rows;
    // Rounds up to the next multiple: length 10 with multiple 4 gives 13 / 4 = 3 and so 12. A
    // length that already fits stays as it is.
    const std::size_t padded = (len + multiple - 1) / multiple * multiple;
    // Starts at zero, as the encoders assume for their first row, and has the unpadded length
    // because delta rows carry no padding. It lives across the loop, since each delta row builds
    // on the row before it.
    Bytes seed(len, 0);
    for (const Fetched& f : fetched) {
        // A repeat of 0 counts as one row, so a row that was fetched is never dropped from the
        // result.
        const std::size_t times = f.row.repeat ? f.row.repeat : 1;
        Bytes row;
        switch (k) {
            case Kind::uncompressed:
                if (f.data.size() != padded) fault = "row not padded to the multiple";
                row = f.data;
                break;
            case Kind::tiff: {
                bool ok = true;
                row = unpackBits(f.data.data(), f.data.size(), &ok);
                if (!ok || row.size() != padded) fault = "PackBits row of the wrong size";
                break;
            }
            case Kind::delta:
            case Kind::deltaPrefixed: {
                std::size_t at = 0;
                if (k == Kind::deltaPrefixed) {
                    // The prefix has its low byte first and counts only the bytes after itself.
                    // The size is tested first, so a row of fewer than two bytes is reported
                    // without reading the prefix.
                    if (f.data.size() < 2 || f.data[0] + 256u * f.data[1] != f.data.size() - 2) fault = "prefix";
                    at = 2;
                }
                // Changes the seed in place; the result is both this row and the seed of the next.
                if (!applyDeltaRow(f.data.data() + at, f.data.size() - at, seed)) fault = "bad delta row";
                row = seed;
                break;
            }
            case Kind::adaptive: {
                std::vector<Bytes> got;
                // The decoder already expands the repeats in a block, so its rows are added
                // directly and pass by the repeat loop and the trimming further down.
                if (!decodeAdaptive({f.data}, padded, got)) fault = "bad adaptive block";
                for (Bytes& g : got) {
                    rows.push_back(g);
                }
                // The seed of the next block is the last row.
                continue;
            }
        }
        // Padding bytes are zero, never complemented.
        for (std::size_t i = len; i < row.size(); ++i) {
            if (row[i] != 0) fault = "padding byte not zero";
        }
        // The padding has been checked by now and is cut off, so the caller can compare with input
        // rows of the original length.
        row.resize(len);
        for (std::size_t t = 0; t < times; ++t) rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(RasterEncoderTest, EveryRowDecodesBackToItsInput) {
    // A fixed start value gives the same rows on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    const RowStyle styles[] = {RowStyle::text,  RowStyle::lineArt, RowStyle::photo,
                               RowStyle::random, RowStyle::blank, RowStyle::pairs};
    const Kind kinds[] = {Kind::uncompressed, Kind::tiff, Kind::delta, Kind::deltaPrefixed};
    // 127, 128 and 129 lie around the longest PackBits packet, and 300 and 700 allow delta offsets
    // that need several bytes. The shortest ones are smaller than some of the multiples, so most
    // of such a row is padding.
    const std::size_t lengths[] = {1, 2, 3, 10, 127, 128, 129, 300, 700};
    const uint16_t multiples[] = {1, 2, 4, 8};
    for (Kind k : kinds) {
        for (std::size_t len : lengths) {
            for (uint16_t multiple : multiples) {
                for (int invert : {0, 1}) {
                    std::vector<Bytes> input;
                    std::vector<uint8_t> repeats;
                    for (std::size_t y = 0; y < 24; ++y) {
                        // Each style is used for three neighbouring rows before the next one
                        // starts, so delta rows meet similar rows as well as a sudden change of
                        // style.
                        input.push_back(makeRow(styles[(y / 3) % 6], len, rng, y));
                        // Rows 3, 10 and 17 stand for three rows each, so 24 inputs decode to 30
                        // rows.
                        repeats.push_back(static_cast<uint8_t>(y % 7 == 3 ? 3 : 1));
                    }
                    RowFeeder feeder(input, GRect16{0, 0, static_cast<int16_t>(len), 24}, 8, repeats);
                    // The feeder is declared before the encoder and so outlives it; the encoder
                    // keeps using it through setUpstream. start() has to come after setUpstream,
                    // because it refuses to run without an upstream.
                    std::unique_ptr<GScanlineEncoder> enc(makeEncoder(k, multiple, invert));
                    enc->setUpstream(&feeder);
                    ASSERT_EQ(enc->start(), 1);
                    auto fetched = fetchAll(*enc);
                    std::string fault;
                    for (const Fetched& f : fetched) {
                        // rowBufferSize() is what a caller allocates, so no encoded row may be
                        // longer, even for input that grows when encoded.
                        if (f.data.size() > enc->rowBufferSize()) fault = "row longer than the row-buffer size";
                    }
                    // fault is written only when something is wrong and never cleared, so a length
                    // fault found above still fails the test after decoding.
                    auto rows = decodeRows(k, fetched, len, multiple, fault);
                    std::vector<Bytes> expected;
                    for (std::size_t y = 0; y < input.size(); ++y) {
                        for (int t = 0; t < repeats[y]; ++t) {
                            // With invert the printer receives complemented pixels. The padding is
                            // not part of this expectation; decodeRows has already checked it for
                            // zero.
                            expected.push_back(invert ? complemented(input[y]) : input[y]);
                        }
                    }
                    const std::string what = std::string(kindName(k)) + " len " + std::to_string(len) +
                                             " multiple " + std::to_string(multiple) + " invert " +
                                             std::to_string(invert);
                    EXPECT_EQ(fault, "") << what;
                    EXPECT_EQ(rows, expected) << what;
                }
            }
        }
    }
}

TEST(AdaptiveEncoderTest, RowsDecodeBackAndNoBlockExceedsTheBestSingleMethod) {
    std::mt19937 rng(99);
    const std::size_t lengths[] = {1, 2, 5, 64, 129, 640};
    for (std::size_t len : lengths) {
        for (uint16_t multiple : {1, 4}) {
            for (int invert : {0, 1}) {
                std::vector<Bytes> input;
                std::vector<uint8_t> repeats;
                for (std::size_t y = 0; y < 40; ++y) {
                    // Rows that change a little, a lot, or not at all.
                    Bytes row = y && y % 4 ? input.back() : makeRow(RowStyle(y / 4 % 6), len, rng, y);
                    // One byte differs from the row before, and since the mask is not zero the XOR
                    // cannot leave it unchanged. With each fourth row newly made and the rows in
                    // between copied, all three degrees of change occur.
                    if (y % 4 == 2) row[rng() % len] ^= 0x5A;
                    input.push_back(row);
                    repeats.push_back(static_cast<uint8_t>(y % 9 == 5 ? 4 : 1));
                }
                RowFeeder feeder(input, GRect16{0, 0, static_cast<int16_t>(len), 40}, 8, repeats);
                GAdaptiveEncoder enc(multiple, invert);
                enc.setUpstream(&feeder);
                ASSERT_EQ(enc.start(), 1);
                auto fetched = fetchAll(enc);
                // One block for each input row: repeats are expressed inside the block and do not
                // produce further fetches.
                ASSERT_EQ(fetched.size(), input.size());

                // Each block against the best single method for its row.
                const std::size_t pad = (multiple - len % multiple) % multiple;
                Bytes seed(len, invert ? 0xFF : 0);
                std::vector<Bytes> blocks;
                for (std::size_t y = 0; y < input.size(); ++y) {
                    const Bytes& r = input[y];
                    Bytes scratch(graphics::packBitsBound(static_cast<uint32_t>(len + pad)) + len);
                    // Starts from the plain form, the padded row as it is, which is always
                    // possible; the other methods can only lower the limit.
                    std::size_t best = len + pad;
                    best = std::min<std::size_t>(best, graphics::packBits(r.data(), static_cast<uint32_t>(len),
                                                                          static_cast<uint32_t>(pad), invert,
                                                                          scratch.data()));
                    // The first row has to be left out, because the encoder may not send it as a
                    // delta row and could miss a limit set by one.
                    if (y > 0) {
                        best = std::min<std::size_t>(best, graphics::deltaRow(r.data(), seed.data(),
                                                                              static_cast<uint32_t>(len), invert,
                                                                              scratch.data()));
                    }
                    // Keeps the input row without complementing it: deltaRow compares the rows as
                    // given and applies invert only to the bytes it writes.
                    seed = r;
                    // Three bytes for the block header and three more for the repeat block. A row
                    // equal to the one before has a best size of 0, so its block may take 3 bytes,
                    // or 6 when it is repeated.
                    const std::size_t heads = 3 + (repeats[y] > 1 ? 3 : 0);
                    EXPECT_LE(fetched[y].data.size(), best + heads) << "len " << len << " row " << y;
                    EXPECT_LE(fetched[y].data.size(), enc.rowBufferSize());
                    EXPECT_EQ(fetched[y].row.repeat, 1);
                    EXPECT_EQ(fetched[y].row.covered, repeats[y]);
                    blocks.push_back(fetched[y].data);
                }
                std::vector<Bytes> rows;
                // All blocks go through one decoder call, so a delta row that relies on a row from
                // an earlier block is decoded against that row.
                ASSERT_TRUE(decodeAdaptive(blocks, len + pad, rows));
                std::vector<Bytes> expected;
                for (std::size_t y = 0; y < input.size(); ++y) {
                    Bytes e = invert ? complemented(input[y]) : input[y];
                    // Extending after complementing keeps the padding at zero; in the other order
                    // it would become 0xFF. The rows are compared at their padded width here.
                    e.resize(len + pad, 0);
                    for (int t = 0; t < repeats[y]; ++t) expected.push_back(e);
                }
                EXPECT_EQ(rows, expected) << "len " << len << " multiple " << multiple << " invert " << invert;
            }
        }
    }
}

TEST(RasterEncoderTest, AFetchIntoASmallerBufferWritesNothing) {
    const Kind kinds[] = {Kind::uncompressed, Kind::tiff, Kind::delta, Kind::deltaPrefixed, Kind::adaptive};
    for (Kind k : kinds) {
        RowFeeder feeder({Bytes(40, 3)}, GRect16{0, 0, 40, 1}, 8);
        std::unique_ptr<GScanlineEncoder> enc(makeEncoder(k, 1, 0));
        enc->setUpstream(&feeder);
        ASSERT_EQ(enc->start(), 1) << kindName(k);
        const uint32_t needed = enc->rowBufferSize();
        // Allocated at full size but announced as one byte less, so the comparison with the 0xEE
        // pattern covers the last byte too and the second fetch can use the same buffer.
        Bytes buffer(needed, 0xEE);
        GScanlineRow row;
        EXPECT_EQ(enc->fetchRow(buffer.data(), needed - 1, row), graphics::kFetchBufferTooSmall) << kindName(k);
        EXPECT_EQ(row.length, 0u);
        EXPECT_EQ(buffer, Bytes(needed, 0xEE)) << kindName(k);
        // The size has to be checked before the upstream is asked. If the row had already been
        // taken, the fetch with the right size would find nothing to encode.
        EXPECT_EQ(feeder.fetched, 0u) << "the upstream row stays for the next fetch";
        EXPECT_EQ(enc->fetchRow(buffer.data(), needed, row), 0);
        EXPECT_GT(row.length, 0u) << kindName(k);
    }
}

TEST(RasterEncoderTest, AnEncoderNotStartedDeliversNothing) {
    const Kind kinds[] = {Kind::uncompressed, Kind::tiff, Kind::delta, Kind::deltaPrefixed, Kind::adaptive};
    for (Kind k : kinds) {
        RowFeeder feeder({Bytes(40, 3)}, GRect16{0, 0, 40, 1}, 8);
        std::unique_ptr<GScanlineEncoder> enc(makeEncoder(k, 1, 0));
        enc->setUpstream(&feeder);
        Bytes buffer(8);
        GScanlineRow row;
        // Eight bytes are too few for a row of 40, yet the answer is 0 and not
        // kFetchBufferTooSmall: without start() the size is not even considered. A caller sees an
        // empty row, and the upstream is left alone.
        EXPECT_EQ(enc->fetchRow(buffer.data(), 8, row), 0) << kindName(k);
        EXPECT_EQ(row.length, 0u) << kindName(k);
        EXPECT_EQ(feeder.fetched, 0u) << kindName(k);
    }
}

TEST(RasterEncoderTest, StartNeedsAnUpstream) {
    const Kind kinds[] = {Kind::uncompressed, Kind::tiff, Kind::delta, Kind::deltaPrefixed, Kind::adaptive};
    for (Kind k : kinds) {
        std::unique_ptr<GScanlineEncoder> enc(makeEncoder(k, 1, 0));
        // start() answers 0 for failure and 1 for success, the opposite sense of fetchRow, where 0
        // means no error. A fetch after the failed start must still give an empty row and not
        // reach for the missing upstream.
        EXPECT_EQ(enc->start(), 0) << kindName(k);
        GScanlineRow row;
        Bytes buffer(8);
        EXPECT_EQ(enc->fetchRow(buffer.data(), 8, row), 0);
        EXPECT_EQ(row.length, 0u);
    }
}

// The floors never exceed what the encoders give (a caller skips a form
// whose floor is above its limit), and they are close on the rows they
// are for: photographic rows where neither form shrinks.
TEST(RasterEncoderTest, SizeFloorsNeverExceedTheEncodedSizes) {
    std::mt19937 rng(7);
    for (std::size_t len : {1, 2, 3, 7, 128, 129, 300, 1000}) {
        for (int style = 0; style < 6; ++style) {
            for (int trial = 0; trial < 20; ++trial) {
                Bytes row = makeRow(RowStyle(style), len, rng, static_cast<std::size_t>(trial));
                // Odd trials use a seed of another style, which makes for long replacements; even
                // trials start from an equal seed, so only the runs added below differ.
                Bytes seed = trial % 2 ? makeRow(RowStyle((style + 1) % 6), len, rng, 1) : row;
                // Sprinkle runs of a few equal bytes and seed matches in.
                for (std::size_t k = 0; k < len / 5; ++k) {
                    const std::size_t at = rng() % len;
                    // Cut at the end of the row, so a run that starts on the last byte has length
                    // 1.
                    const std::size_t n = std::min<std::size_t>(1 + rng() % 4, len - at);
                    std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(at), n, row[at]);
                    // Makes single seed bytes match inside changed stretches. Such short gaps
                    // decide whether a delta row goes on or starts a new command, which is where a
                    // floor could come out too high.
                    if (k % 3 == 0) seed[at] = row[at];
                }
                const auto n = static_cast<uint32_t>(len);
                // Either encoder alone fits into the sum of both bounds, so one buffer serves both
                // calls.
                Bytes out(graphics::packBitsBound(n) + graphics::deltaRowBound(n));
                EXPECT_LE(graphics::packBitsFloor(row.data(), n), graphics::packBits(row.data(), n, 0, 0, out.data()))
                    << "len " << len << " style " << style;
                EXPECT_LE(graphics::deltaRowFloor(row.data(), seed.data(), n),
                          graphics::deltaRow(row.data(), seed.data(), n, 0, out.data()))
                    << "len " << len << " style " << style;
            }
        }
    }
    // Exact on simple rows: alternating bytes are 129 single bytes in two
    // literals; a row unlike its seed everywhere is sent whole.
    Bytes alternating(129);
    for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<uint8_t>(i % 2);
    Bytes out(512);
    // 128 bytes with a header are 129 and the last byte with its own is 2, together 131.
    EXPECT_EQ(graphics::packBitsFloor(alternating.data(), 129), 131u);
    EXPECT_EQ(graphics::packBits(alternating.data(), 129, 0, 0, out.data()), 131u);
    const Bytes zeros(16, 0), ones(16, 1);
    // Sixteen changed bytes need two commands of eight, so 2 + 16 = 18.
    EXPECT_EQ(graphics::deltaRowFloor(ones.data(), zeros.data(), 16), 18u);
    EXPECT_EQ(graphics::deltaRow(ones.data(), zeros.data(), 16, 0, out.data()), 18u);
    // Sixteen equal bytes are a single run of header and value. An unchanged row needs no command,
    // so the delta floor has to be exactly 0; a higher one would make a caller skip the shortest
    // form.
    EXPECT_EQ(graphics::packBitsFloor(zeros.data(), 16), 2u);
    EXPECT_EQ(graphics::deltaRowFloor(zeros.data(), zeros.data(), 16), 0u);
}
