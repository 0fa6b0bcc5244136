// Printer-data values through the engine's store: DWORDs, strings and binary
// values in 248-byte chunks.
#include "winnt_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ddi.h"
#include "winnt/printer_data_values.h"

namespace {

using winnttest::ScratchPrinter;

// Each value is checked from two sides. The tests either store with the winnt setters and inspect
// the result through raw(), which goes straight to the engine, or plant a value with
// EngSetPrinterData and read it with the winnt readers. A blob is a DWORD count under its own name
// plus REG_BINARY chunks named with ":0", ":1" and so on. Every test that stores values opens its
// own ScratchPrinter, so nothing carries over between tests, but steps inside a test build on
// values stored earlier in it.
struct Raw {
    DWORD result;
    DWORD type;
    std::vector<BYTE> bytes;
};

// A value as the engine keeps it.
Raw raw(HANDLE printer, const char16_t* name) {
    Raw r{0, REG_NONE, std::vector<BYTE>(4096)};
    DWORD needed = 0;
    r.result = EngGetPrinterData(printer, name, &r.type, r.bytes.data(), 4096, &needed);
    // A failed read leaves no bytes, so the zero-filled buffer can't pass for data. An empty chunk
    // also leaves none, which is why callers check the result too.
    r.bytes.resize(r.result == ERROR_SUCCESS ? needed : 0);
    return r;
}

std::vector<BYTE> pattern(uint32_t size) {
    std::vector<BYTE> data(size);
    // The bytes run 3, 10, 17 and repeat only every 256. Chunk 1 therefore starts with 203 (248 *
    // 7 + 3, cut to a byte), so a chunk taken from the wrong offset shows up.
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
    return data;
}

TEST(PrinterDataValues, BlobChunkTable) {
    struct Case {
        uint32_t size;
        // A blob has size / 248 + 1 chunks, and the last is always shorter than 248. An exact
        // multiple ends in an empty chunk: 744 gives three full ones and a 0, and size 0 still
        // gives one.
        std::vector<uint32_t> chunks;
    } cases[] = {
        {0, {0}}, {1, {1}}, {247, {247}}, {248, {248, 0}}, {249, {248, 1}}, {600, {248, 248, 104}},
        {744, {248, 248, 248, 0}},
    };
    for (const Case& c : cases) {
        ScratchPrinter printer;
        std::vector<BYTE> data = pattern(c.size);
        ASSERT_EQ(winnt::setPrinterDataBlob(printer.handle(), u"Blob", data.data(), c.size), 1) << c.size;
        Raw count = raw(printer.handle(), u"Blob");
        ASSERT_EQ(count.type, static_cast<DWORD>(REG_DWORD));
        ASSERT_EQ(count.bytes.size(), 4u);
        // The count is stored low byte first, so byte 0 holds all of it for the 1 to 4 chunks used
        // here.
        EXPECT_EQ(count.bytes[0], c.chunks.size()) << c.size;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < c.chunks.size(); ++i) {
            // Adding to '0' makes a valid name for a single digit only; the indexes here stay
            // below 10.
            std::u16string name = u"Blob:" + std::u16string(1, char16_t(u'0' + i));
            Raw chunk = raw(printer.handle(), name.c_str());
            EXPECT_EQ(chunk.result, static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(chunk.type, static_cast<DWORD>(REG_BINARY));
            // This must stop the test on a mismatch, since the comparison below would run past
            // data if the chunk were too long.
            ASSERT_EQ(chunk.bytes.size(), c.chunks[i]) << c.size << " chunk " << i;
            EXPECT_TRUE(std::equal(chunk.bytes.begin(), chunk.bytes.end(), data.begin() + offset));
            offset += c.chunks[i];
        }
        std::u16string after = u"Blob:" + std::u16string(1, char16_t(u'0' + c.chunks.size()));
        EXPECT_EQ(raw(printer.handle(), after.c_str()).result, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

        // Read back: null, short and exact buffers.
        const uint32_t largest = 248 * static_cast<uint32_t>(c.chunks.size());
        uint32_t total = 0;
        EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"Blob", nullptr, 0, total), 1);
        EXPECT_EQ(total, largest);
        std::vector<BYTE> buffer(largest + 8, 0xEE);
        // Size 0 is a size query even with a buffer, and answers 1, unlike a buffer that is merely
        // short.
        EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"Blob", buffer.data(), 0, total), 1);
        EXPECT_EQ(total, largest);
        // One byte less is refused even where the data would fit: a 1-byte blob still wants 248
        // bytes of room.
        EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"Blob", buffer.data(), largest - 1, total), 0);
        EXPECT_EQ(total, largest);
        EXPECT_EQ(buffer[0], 0xEE) << "nothing is read into a short buffer";
        ASSERT_EQ(winnt::printerDataBlob(printer.handle(), u"Blob", buffer.data(), largest, total), 1);
        // After a full read total is the real length, no longer the upper bound.
        ASSERT_EQ(total, c.size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
        EXPECT_EQ(buffer[largest], 0xEE);
    }
}

TEST(PrinterDataValues, BlobReadRefusesDamagedValues) {
    ScratchPrinter printer;
    std::vector<BYTE> data = pattern(300);
    ASSERT_EQ(winnt::setPrinterDataBlob(printer.handle(), u"V", data.data(), 300), 1);
    // Two chunks of 248, so the size check passes and the refusals below come from the chunks
    // themselves.
    std::vector<BYTE> buffer(496);
    uint32_t total = 0;

    // A chunk of another type.
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"V:1", REG_SZ, data.data(), 52), ERROR_SUCCESS);
    EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"V", buffer.data(), 496, total), 0);
    // A chunk larger than the room left.
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"V:1", REG_BINARY, data.data(), 249), ERROR_SUCCESS);
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"V:0", REG_BINARY, data.data(), 248), ERROR_SUCCESS);
    // V:0 takes 248 of the 496 bytes and leaves 248, one too few for the 249 in V:1.
    EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"V", buffer.data(), 496, total), 0);
    // A count whose chunks are missing.
    ASSERT_EQ(winnt::setPrinterDataDword(printer.handle(), u"V", 3), 1);
    // Room for three full chunks, so size is no obstacle; V:2 was never written.
    std::vector<BYTE> larger(744);
    EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"V", larger.data(), 744, total), 0);
    // A count beyond 32 bits of bytes: the size needed saturates.
    ASSERT_EQ(winnt::setPrinterDataDword(printer.handle(), u"V", 0xFFFFFFFFu), 1);
    EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"V", nullptr, 0, total), 1);
    // Wrapped to 32 bits, the product would be 0xFFFFFF08. Staying at the maximum keeps a huge
    // count from looking like a small size.
    EXPECT_EQ(total, 0xFFFFFFFFu);
    EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"V", larger.data(), 744, total), 0);
    // No count: nothing there.
    EXPECT_EQ(winnt::printerDataBlob(printer.handle(), u"Missing", nullptr, 0, total), 0);
    // A missing count also clears total, which still held the saturated size.
    EXPECT_EQ(total, 0u);
}

TEST(PrinterDataValues, Dwords) {
    ScratchPrinter printer;
    EXPECT_EQ(winnt::printerDataDword(printer.handle(), u"D", 77), 77u);
    ASSERT_EQ(winnt::setPrinterDataDword(printer.handle(), u"D", 0x12345678), 1);
    Raw r = raw(printer.handle(), u"D");
    EXPECT_EQ(r.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(r.bytes, (std::vector<BYTE>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(winnt::printerDataDword(printer.handle(), u"d", 77), 0x12345678u);  // names ignore case
    // Another type or size gives the default.
    const BYTE three[3] = {1, 2, 3};
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"Short", REG_DWORD, three, 3), ERROR_SUCCESS);
    // A REG_DWORD must be exactly 4 bytes long; the type alone is not enough.
    EXPECT_EQ(winnt::printerDataDword(printer.handle(), u"Short", 9), 9u);
    const BYTE four[4] = {1, 0, 0, 0};
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"Bin", REG_BINARY, four, 4), ERROR_SUCCESS);
    // These bytes would decode to 1, so a 9 proves that the type was checked. The five-byte value
    // below does the same for the length.
    EXPECT_EQ(winnt::printerDataDword(printer.handle(), u"Bin", 9), 9u);
    const BYTE five[5] = {1, 0, 0, 0, 0};
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"Long", REG_DWORD, five, 5), ERROR_SUCCESS);
    EXPECT_EQ(winnt::printerDataDword(printer.handle(), u"Long", 9), 9u);
}

TEST(PrinterDataValues, Strings) {
    ScratchPrinter printer;
    EXPECT_EQ(winnt::printerDataString(printer.handle(), u"S", u"def").str(), u"def");
    ASSERT_EQ(winnt::setPrinterDataString(printer.handle(), u"S", u"Hello"), 1);
    Raw r = raw(printer.handle(), u"S");
    EXPECT_EQ(r.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(r.bytes.size(), 10u) << "no terminating zero is written";
    EXPECT_EQ(winnt::printerDataString(printer.handle(), u"S", u"def").str(), u"Hello");
    // Stored with a terminator and a tail: the text ends at the first zero.
    const char16_t withZero[] = u"ab\0cd";
    // Ten bytes are the five units a, b, 0, c, d; the literal's own terminator is left out.
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"Z", REG_SZ, reinterpret_cast<const BYTE*>(withZero), 10),
              ERROR_SUCCESS);
    EXPECT_EQ(winnt::printerDataString(printer.handle(), u"Z", u"def").str(), u"ab");
    // An odd size is read whole, the zeroed tail ends it.
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"Odd", REG_SZ, reinterpret_cast<const BYTE*>(u"xy"), 3),
              ERROR_SUCCESS);
    // Three bytes hold x and the low half of y. The missing high half reads as zero, so the result
    // is "xy".
    EXPECT_EQ(winnt::printerDataString(printer.handle(), u"Odd", u"def").str(), std::u16string(u"x") + char16_t(u'y' & 0xFF));
    // Empty, another type: the default.
    ASSERT_EQ(winnt::setPrinterDataString(printer.handle(), u"E", u""), 1);
    // Storing an empty string succeeds, yet a reader can't tell it from a value that was never
    // set.
    EXPECT_EQ(winnt::printerDataString(printer.handle(), u"E", u"def").str(), u"def");
    ASSERT_EQ(winnt::setPrinterDataDword(printer.handle(), u"N", 1), 1);
    EXPECT_EQ(winnt::printerDataString(printer.handle(), u"N", u"def").str(), u"def");
}

TEST(PrinterDataValues, WithoutPrinterNothingIsWritten) {
    // Starts at 5 so that the 0 at the end shows the failed read cleared it.
    uint32_t total = 5;
    const BYTE data[4] = {};
    EXPECT_EQ(winnt::setPrinterDataDword(nullptr, u"D", 1), 0);
    EXPECT_EQ(winnt::setPrinterDataString(nullptr, u"S", u"x"), 0);
    EXPECT_EQ(winnt::setPrinterDataBlob(nullptr, u"B", data, 4), 0);
    EXPECT_EQ(winnt::printerDataDword(nullptr, u"D", 3), 3u);
    EXPECT_EQ(winnt::printerDataString(nullptr, u"S", u"d").str(), u"d");
    EXPECT_EQ(winnt::printerDataBlob(nullptr, u"B", nullptr, 0, total), 0);
    EXPECT_EQ(total, 0u);
    // Building a name needs no printer, and an index above 9 is written out in decimal.
    EXPECT_EQ(winnt::chunkName(u"AddedFonts", 12).str(), u"AddedFonts:12");
}

}  // namespace
