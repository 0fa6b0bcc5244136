// The JPEG encoder: its output read back with the JPEG library, the
// quality it is made with (and each language's, read from its stream), an output that does not fit, an upstream that ends early, repeated rows, and two
// encoders at once.
#include "graphics/jpeg_encoder.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" {
#include <jpeglib.h>
}

#include <gtest/gtest.h>

#include "raster_test_support.h"
#include "support/print_bench.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

using namespace rastertest;

namespace {

struct Decoded {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    Bytes pixels;
};

struct DecodeErrors {
    jpeg_error_mgr mgr;
    jmp_buf escape;
};

void decodeFailed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->escape, 1); }

// Kept free of objects with destructors between setjmp and the library's
// calls.
bool decodeInto(const uint8_t* data, std::size_t size, Decoded* out, jpeg_decompress_struct* cinfo,
                DecodeErrors* errors) {
    cinfo->err = jpeg_std_error(&errors->mgr);
    errors->mgr.error_exit = decodeFailed;
    if (setjmp(errors->escape)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    out->components = cinfo->output_components;
    out->pixels.resize(std::size_t{out->width} * out->height * out->components);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW line = out->pixels.data() + std::size_t{cinfo->output_scanline} * out->width * out->components;
        jpeg_read_scanlines(cinfo, &line, 1);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

Decoded decode(const Bytes& data) {
    Decoded d;
    jpeg_decompress_struct cinfo{};
    DecodeErrors errors{};
    d.ok = decodeInto(data.data(), data.size(), &d, &cinfo, &errors);
    return d;
}

// A smooth test image: a gradient across for red (or gray), down for
// green, diagonal for blue.
std::vector<Bytes> smoothImage(int width, int height, int components) {
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
        Bytes row(static_cast<std::size_t>(width) * components);
        for (int x = 0; x < width; ++x) {
            const int values[3] = {30 + x * 180 / width, 30 + y * 180 / height,
                                   30 + (x + y) * 180 / (width + height)};
            for (int c = 0; c < components; ++c) {
                row[static_cast<std::size_t>(x) * components + c] = static_cast<uint8_t>(values[c]);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

struct Encoded {
    Bytes data;
    GScanlineRow row;
    int overflowed = 0;
};

Encoded encode(GScanlineSource& upstream, uint32_t capacity, int invert = 0,
               int quality = graphics::kJpegQuality) {
    GJpegEncoder enc(1, invert, quality);
    enc.setUpstream(&upstream);
    EXPECT_EQ(enc.start(), 1);
    EXPECT_EQ(enc.rowBufferSize(), 0u);
    EXPECT_EQ(enc.palette(), nullptr);
    Encoded e;
    e.data.resize(capacity);
    enc.setOutputBuffer(e.data.data(), capacity);
    EXPECT_EQ(enc.fetchRow(nullptr, 0, e.row), 0);
    e.data.resize(e.row.length);
    EXPECT_EQ(e.row.length, enc.outputLength() * (e.row.length != 0));
    e.overflowed = enc.overflowed();
    // One fetch per image: the next one reports the end.
    GScanlineRow again;
    EXPECT_EQ(enc.fetchRow(nullptr, 0, again), 0);
    EXPECT_EQ(again.length, 0u);
    return e;
}

// The largest and the mean difference between two images.
std::pair<int, double> difference(const Bytes& a, const Bytes& b) {
    int worst = 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(int{a[i]} - int{b[i]});
        worst = std::max(worst, d);
        sum += d;
    }
    return {worst, a.empty() ? 0.0 : sum / static_cast<double>(a.size())};
}

Bytes joined(const std::vector<Bytes>& rows) {
    Bytes all;
    for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
}

}  // namespace

// Quality 94 keeps a smooth image within a mean error of 2 levels and no
// pixel off by more than 24.
TEST(JpegEncoderTest, ColourAndGrayImagesDecodeBackWithinTheStatedError) {
    struct Case {
        const char* name;
        int components;
        int invert;
    } cases[] = {{"colour", 3, 0}, {"gray", 1, 0}, {"gray inverted", 1, 1}};
    for (const Case& c : cases) {
        const int w = 61, h = 37;
        auto rows = smoothImage(w, h, c.components);
        RowFeeder feeder(rows, GRect16{10, 20, 10 + w, 20 + h}, static_cast<uint8_t>(8 * c.components));
        Encoded e = encode(feeder, 1 << 20, c.invert);
        ASSERT_GT(e.data.size(), 0u) << c.name;
        EXPECT_EQ(e.row.index, h) << c.name;
        Decoded d = decode(e.data);
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.width, static_cast<uint32_t>(w));
        EXPECT_EQ(d.height, static_cast<uint32_t>(h));
        EXPECT_EQ(d.components, c.components);
        Bytes expected = joined(rows);
        if (c.invert) expected = complemented(expected);
        auto [worst, mean] = difference(d.pixels, expected);
        EXPECT_LE(worst, 24) << c.name;
        EXPECT_LE(mean, 2.0) << c.name;
    }
}

namespace {

// The luminance and chrominance quantisation tables of a JPEG stream, in
// the library's natural order.
struct JpegQuantTables {
    bool ok = false;
    std::array<uint16_t, 2 * DCTSIZE2> values{};
    bool operator==(const JpegQuantTables& o) const { return ok == o.ok && values == o.values; }
};

JpegQuantTables jpegTablesOf(const Bytes& data) {
    JpegQuantTables t;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && cinfo.quant_tbl_ptrs[0] && cinfo.quant_tbl_ptrs[1]) {
        t.ok = true;
        for (int k = 0; k < DCTSIZE2; ++k) {
            t.values[k] = cinfo.quant_tbl_ptrs[0]->quantval[k];
            t.values[DCTSIZE2 + k] = cinfo.quant_tbl_ptrs[1]->quantval[k];
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return t;
}

// The tables the JPEG library itself sets for a colour image at `quality`
// (baseline values).
JpegQuantTables libraryJpegTables(int quality) {
    JpegQuantTables t;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    t.ok = true;
    for (int k = 0; k < DCTSIZE2; ++k) {
        t.values[k] = cinfo.quant_tbl_ptrs[0]->quantval[k];
        t.values[DCTSIZE2 + k] = cinfo.quant_tbl_ptrs[1]->quantval[k];
    }
    jpeg_destroy_compress(&cinfo);
    return t;
}

}  // namespace

namespace {

// The bytes ASCII85 `text` stands for, up to its end mark "~>".
Bytes fromAscii85(const std::string& text, std::size_t at) {
    Bytes out;
    uint32_t group = 0;
    int count = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '~') break;
        if (c == 'z' && count == 0) {
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (c < '!' || c > 'u') continue;  // line ends
        group = group * 85 + static_cast<uint32_t>(c - '!');
        if (++count == 5) {
            for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(group >> (8 * k)));
            group = 0;
            count = 0;
        }
    }
    if (count > 1) {
        for (int k = count; k < 5; ++k) group = group * 85 + 84;
        for (int k = 0; k < count - 1; ++k) out.push_back(static_cast<uint8_t>(group >> (8 * (3 - k))));
    }
    return out;
}

// The JPEG stream of the first photograph in a print stream: in PCL XL the
// image data as sent (its header lies in the first block), in PostScript
// the ASCII85 data after the image block that reads it through DCTDecode
// ("... 2 2 AQ": DCT-encoded, ASCII85-quoted). Empty when there is none.
Bytes photographOf(const std::string& stream, bool postScript) {
    if (!postScript) {
        const std::size_t at = stream.find("\xFF\xD8\xFF");
        return at == std::string::npos ? Bytes() : Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
    }
    const std::size_t block = stream.find(" 2 2 AQ ");
    const std::size_t data = block == std::string::npos ? block : stream.find('\n', block);
    return data == std::string::npos ? Bytes() : fromAscii85(stream, data + 1);
}

}  // namespace

// The qualities each language sends, pinned and read from its stream: a
// colour photograph goes at quality 94 to a PCL XL printer and at 87 to a
// PostScript one (the quantisation tables of the JPEG in each stream are
// the library's at that quality). An encoder asked for a quality makes its
// tables (a quality past 100 as 100), and a lower quality makes a smaller
// stream of the same picture.
TEST(JpegEncoderTest, TheQualityAskedForSetsTheStreamsTables) {
    qvtest::ScratchStore scratch;
    const std::filesystem::path folder = scratch.path();
    std::filesystem::copy_file(qvtest::sourceDir() + "/examples/photo.jpg", folder / "photo.jpg");
    std::ofstream(folder / "photo.job") << "page\nimage 300 300 file photo.jpg\nendpage\n";
    const std::string store = "--store " + qvtest::shellQuoted((folder / "printers").string());
    const struct {
        const char* model;
        bool postScript;
        int quality;
    } languages[] = {{"pclxl-color-600", false, 94}, {"ps-color-600", true, 87}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.model);
        ASSERT_EQ(qvtest::runQvprint(store + " printer create p --model " + l.model).status, 0);
        const std::filesystem::path out = folder / "photo.prn";
        const qvtest::ProgramRun run = qvtest::runQvprint(store + " print " +
                                                          qvtest::shellQuoted((folder / "photo.job").string()) +
                                                          " -o " + qvtest::shellQuoted(out.string()) + " --printer p");
        ASSERT_EQ(run.status, 0) << run.out;
        const Bytes photograph = photographOf(qvtest::readWholeFile(out), l.postScript);
        ASSERT_GT(photograph.size(), 4u) << "the photograph goes as JPEG";
        const JpegQuantTables tables = jpegTablesOf(photograph);
        ASSERT_TRUE(tables.ok);
        EXPECT_TRUE(tables == libraryJpegTables(l.quality));
        std::filesystem::remove_all(folder / "printers" / "p");
    }

    std::mt19937 rng(11);
    std::vector<Bytes> noise;
    for (int y = 0; y < 48; ++y) noise.push_back(makeRow(RowStyle::random, 64 * 3, rng, y));
    struct Case {
        int asked;  // 0: the default
        int expected;
    } cases[] = {{0, 94}, {87, 87}, {150, 100}};
    std::vector<std::size_t> sizes;
    for (const Case& c : cases) {
        RowFeeder feeder(noise, GRect16{0, 0, 64, 48}, 24);
        const Encoded e = c.asked ? encode(feeder, 1 << 20, 0, c.asked) : encode(feeder, 1 << 20);
        ASSERT_GT(e.data.size(), 0u) << c.asked;
        ASSERT_TRUE(decode(e.data).ok) << c.asked;
        const JpegQuantTables tables = jpegTablesOf(e.data);
        ASSERT_TRUE(tables.ok) << c.asked;
        EXPECT_TRUE(tables == libraryJpegTables(c.expected)) << c.asked;
        sizes.push_back(e.data.size());
    }
    EXPECT_LT(sizes[1], sizes[0]) << "the lower quality's stream is smaller";
}

TEST(JpegEncoderTest, RepeatedRowsAreWrittenAsOftenAsTheyStand) {
    const int w = 16;
    auto rows = smoothImage(w, 3, 3);
    RowFeeder feeder(rows, GRect16{0, 0, w, 9}, 24, {4, 1, 4});
    Encoded e = encode(feeder, 1 << 16);
    Decoded d = decode(e.data);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.height, 9u);
    std::vector<Bytes> expected;
    for (int y = 0; y < 3; ++y) {
        for (int t = 0; t < (y == 1 ? 1 : 4); ++t) expected.push_back(rows[y]);
    }
    EXPECT_LE(difference(d.pixels, joined(expected)).first, 24);
}

TEST(JpegEncoderTest, AbandonedImagesReportNothing) {
    const int w = 40;
    // Noise at quality 94 needs more room than the image's own bytes.
    std::mt19937 rng(5);
    std::vector<Bytes> noise;
    for (int y = 0; y < 40; ++y) noise.push_back(makeRow(RowStyle::random, w * 3, rng, y));
    {
        RowFeeder feeder(noise, GRect16{0, 0, w, 40}, 24);
        Encoded e = encode(feeder, 1000);
        EXPECT_EQ(e.row.length, 0u) << "output full";
        EXPECT_EQ(e.overflowed, 1);
    }
    {
        RowFeeder feeder(noise, GRect16{0, 0, w, 40}, 24);
        Encoded e = encode(feeder, w * 40 * 3 * 4);
        EXPECT_GT(e.row.length, 0u) << "with room the same image fits";
        EXPECT_TRUE(decode(e.data).ok);
    }
    {
        // Ten of forty rows, then the upstream ends.
        std::vector<Bytes> few(noise.begin(), noise.begin() + 10);
        RowFeeder feeder(few, GRect16{0, 0, w, 40}, 24);
        Encoded e = encode(feeder, 1 << 20);
        EXPECT_EQ(e.row.length, 0u) << "upstream ended early";
        EXPECT_EQ(e.overflowed, 0);
    }
}

TEST(JpegEncoderTest, StartRefusesWhatItCannotCompress) {
    GJpegEncoder lone(1, 0);
    EXPECT_EQ(lone.start(), 0) << "no upstream";
    RowFeeder oneBit({Bytes(2, 0)}, GRect16{0, 0, 16, 1}, 1);
    GJpegEncoder enc(1, 0);
    enc.setUpstream(&oneBit);
    EXPECT_EQ(enc.start(), 0) << "1-bit rows";
}

// Each encoder writes to its own buffer and counts its own bytes.
TEST(JpegEncoderTest, TwoEncodersKeepTheirOwnOutput) {
    auto a = smoothImage(20, 10, 3);
    auto b = smoothImage(33, 7, 1);
    RowFeeder fa(a, GRect16{0, 0, 20, 10}, 24);
    RowFeeder fb(b, GRect16{0, 0, 33, 7}, 8);
    GJpegEncoder ea(1, 0), eb(1, 0);
    ea.setUpstream(&fa);
    eb.setUpstream(&fb);
    ASSERT_EQ(ea.start(), 1);
    ASSERT_EQ(eb.start(), 1);
    Bytes oa(1 << 16), ob(1 << 16);
    ea.setOutputBuffer(oa.data(), static_cast<uint32_t>(oa.size()));
    eb.setOutputBuffer(ob.data(), static_cast<uint32_t>(ob.size()));
    GScanlineRow ra, rb;
    ASSERT_EQ(ea.fetchRow(nullptr, 0, ra), 0);
    ASSERT_EQ(eb.fetchRow(nullptr, 0, rb), 0);
    EXPECT_EQ(ea.outputLength(), ra.length);
    EXPECT_EQ(eb.outputLength(), rb.length);
    oa.resize(ra.length);
    ob.resize(rb.length);
    Decoded da = decode(oa), db = decode(ob);
    ASSERT_TRUE(da.ok);
    ASSERT_TRUE(db.ok);
    EXPECT_EQ(da.width, 20u);
    EXPECT_EQ(db.width, 33u);
    EXPECT_EQ(db.components, 1);
}
