// The operating-system services on the engine stand-in.
#include "winnt_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "classlib/vstream.h"
#include "driver/device.h"
#include "engine/ddi.h"
#include "engine/testing.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/font_metrics.h"
#include "fonts/font_repository_nt.h"
#include "framework/binary_data.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/locale_info.h"
#include "framework/persistent_composite.h"
#include "framework/value_attribute.h"
#include "pipeline/peripheral.h"
#include "platform/code_page_converter.h"
#include "platform/os_version.h"
#include "platform/output_channel.h"
#include "runtime/heap.h"
#include "winnt/code_page_converter_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/printer_data_accessor.h"
#include "winnt/printer_data_values.h"
#include "winnt/spooler_channel_nt.h"

namespace {

using winnttest::PrinterOf;
using winnttest::ScratchPrinter;

// Builds the clock value for a test. Date, second 33 and weekday 1 are fixed, so a case states
// only hour and minute; the weekday does not follow a different `day`.
ENG_TIME_FIELDS timeOf(USHORT hour, USHORT minute, USHORT millis = 0, USHORT day = 14) {
    return ENG_TIME_FIELDS{2026, 12, day, hour, minute, 33, millis, 1};
}

class FactoryTest : public ::testing::Test {
protected:
    // TearDown runs even when an ASSERT leaves a test body early, so tests that set the clock need
    // not reset it themselves.
    void TearDown() override { QVEng_SetLocalTime(nullptr); }
    // gtest builds a new fixture for each test, so bias, context and random seed set on the
    // factory in one test do not reach the next.
    GOSFactoryNT factory;
};

TEST_F(FactoryTest, IsTheInstanceWithAFactoryLock) {
    EXPECT_EQ(GOSFactory::instance(), &factory);
    // With a factory already alive, create() hands back that one instead of making a second.
    EXPECT_EQ(GOSFactoryNT::create(), &factory);
    ASSERT_NE(factory.factoryLock(), nullptr);
    EXPECT_EQ(factory.factoryLock()->acquire(), 0);
    EXPECT_EQ(factory.factoryLock()->acquire(), 0);  // re-entrant
    // One release for each acquire, so the lock is not left held when the test ends.
    EXPECT_EQ(factory.factoryLock()->release(), 0);
    EXPECT_EQ(factory.factoryLock()->release(), 0);
    GLockCell cell;
    // The caller supplies the cell, createLockOnce fills it, and the caller ends the lock with
    // destroy().
    factory.createLockOnce(cell);
    EXPECT_FALSE(cell.isEmpty());
    cell.destroy();
}

TEST_F(FactoryTest, OsVersionRecord) {
    // The cases sit on both sides of the step at 0x30000: 0x2FFFF still reports 0x40000, 0x30000
    // already reports 0x50000. The lower digits of the engine version (0x30100) do not change the
    // result.
    struct Case {
        uint32_t engine;
        uint32_t version;
    } cases[] = {{0x20000, 0x40000}, {0x2FFFF, 0x40000}, {0x30000, 0x50000}, {0x30100, 0x50000}};
    for (const Case& c : cases) {
        factory.setEngineVersion(c.engine);
        GOSVersion record;
        factory.osVersion(record);
        EXPECT_EQ(record.kind, 8u);
        EXPECT_EQ(record.version, c.version) << std::hex << c.engine;
        // The raw engine version travels in the record unchanged, beside the version derived from
        // it.
        EXPECT_EQ(record.engineVersion, c.engine);
    }
}

TEST_F(FactoryTest, LocalAndUniversalTime) {
    // The bias is in minutes and is subtracted from local time, wrapping within 24 hours. For bias
    // 90 at 0:10, 10 - 90 = -80 minutes, which wraps to 22:40; for bias -90 at 23:50, 1430 + 90 =
    // 1520 minutes, which wraps to 1:20. The last case, 64 - 125 = -61, borrows across both hour
    // and midnight and gives 22:59.
    struct Case {
        int16_t bias;
        USHORT hour, minute;
        USHORT utcHour, utcMinute;
    } cases[] = {
        {90, 0, 10, 22, 40}, {-90, 23, 50, 1, 20}, {0, 12, 0, 12, 0}, {60, 0, 0, 23, 0},
        {-60, 23, 0, 0, 0},  {30, 5, 45, 5, 15},   {-30, 5, 45, 6, 15}, {125, 1, 4, 22, 59},
    };
    for (const Case& c : cases) {
        // The 789 milliseconds are there to be dropped: both results below must report 0.
        ENG_TIME_FIELDS now = timeOf(c.hour, c.minute, 789);
        QVEng_SetLocalTime(&now);
        factory.setTimeBias(c.bias);
        ENG_TIME_FIELDS local{}, utc{};
        int16_t bias = 0;
        ASSERT_EQ(factory.localTime(local, utc, bias), 1);
        EXPECT_EQ(bias, c.bias);
        EXPECT_EQ(local.usHour, c.hour);
        EXPECT_EQ(local.usMinute, c.minute);
        EXPECT_EQ(local.usSecond, 33);
        EXPECT_EQ(local.usMilliseconds, 0);
        EXPECT_EQ(utc.usMilliseconds, 0);
        EXPECT_EQ(utc.usHour, c.utcHour) << c.bias << " at " << c.hour << ":" << c.minute;
        EXPECT_EQ(utc.usMinute, c.utcMinute) << c.bias << " at " << c.hour << ":" << c.minute;
        // Only hour and minute wrap. In the first case 22:40 belongs to the day before, yet the
        // day stays 14, so the UTC fields do not form a full UTC date near midnight.
        EXPECT_EQ(utc.usDay, 14) << "the date stays";
        EXPECT_EQ(utc.usYear, 2026);
    }
}

TEST_F(FactoryTest, RandomNumbersFollowTheClock) {
    // Seed from day 14, 10:20:33.456: (14 << 27) | (10 << 22) | (20 << 16) | (33 << 10) | 456.
    ENG_TIME_FIELDS now{2026, 12, 14, 10, 20, 33, 456, 1};
    QVEng_SetLocalTime(&now);
    factory.seedRandom();
    // The fields do not overlap: milliseconds (up to 999) fit in bits 0-9, seconds in 10-15,
    // minutes in 16-21, hours in 22-26 and the day in 27-31. This time gives 0x729485C8. Year,
    // month and weekday play no part.
    uint32_t seed = (14u << 27) | (10u << 22) | (20u << 16) | (33u << 10) | 456u;
    for (int i = 0; i < 5; ++i) {
        // A linear congruential step, with the product wrapping modulo 2^32 through the unsigned
        // type. The state advances before a number is taken, so the first result already comes
        // from the stepped seed. Bits 16 to 30 are returned, a range of 0 to 32767; the five
        // rounds show that the state carries over between calls.
        seed = seed * 22695477u + 1u;
        EXPECT_EQ(factory.nextRandom(), (seed >> 16) & 0x7FFF);
    }
    // Day 31 shifted by 27 passes 32 bits: the excess is dropped.
    now.usDay = 31;
    // The changed day has to be set and seeded again; seedRandom reads the clock when it is
    // called.
    QVEng_SetLocalTime(&now);
    factory.seedRandom();
    // 31 << 27 is 0xF8000000, which fills bits 27 to 31 up to the top one. The operands are
    // unsigned because this value does not fit a signed 32-bit int.
    seed = (31u << 27) | (10u << 22) | (20u << 16) | (33u << 10) | 456u;
    seed = seed * 22695477u + 1u;
    EXPECT_EQ(factory.nextRandom(), (seed >> 16) & 0x7FFF);
}

TEST_F(FactoryTest, TemporaryDirectory) {
    ScratchPrinter printer;
    PrinterOf device(printer.handle(), printer.device());
    const std::u16string fallback = u"\\SystemRoot\\System32\\Spool\\Printers";
    RWWString directory;
    // No TempDirectoryLocation has been stored yet, so the device gives the fallback, just as a
    // null device does below.
    factory.tempDirectory(directory, &device);
    EXPECT_EQ(directory.str(), fallback);
    factory.tempDirectory(directory, nullptr);
    EXPECT_EQ(directory.str(), fallback);
    // A value is taken word for word when it is relative without a ".." part, or when it starts
    // with \SystemRoot in either letter case. An empty value, a "..", a drive letter, another
    // rooted path or a server share gives the fallback.
    struct Case {
        const char16_t* value;
        bool taken;
    } cases[] = {
        {u"spool\\temp", true},          {u"\\SystemRoot\\Temp", true}, {u"\\systemroot\\x\\y", true},
        {u"", false},                    {u"..\\outside", false},       {u"spool\\..\\..\\x", false},
        {u"C:\\Windows\\Temp", false},   {u"\\Other\\Temp", false},     {u"\\\\server\\share", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(winnt::setPrinterDataString(printer.handle(), u"TempDirectoryLocation", c.value), 1);
        // The same factory and device are asked after each stored change, so the answer has to
        // follow the stored value and cannot be kept from an earlier call. A refused value
        // replaces the previous directory with the fallback.
        factory.tempDirectory(directory, &device);
        EXPECT_EQ(directory.str(), c.taken ? std::u16string(c.value) : fallback) << std::string(
            RWWString(c.value).toAscii());
    }
}

TEST_F(FactoryTest, PrinterDataThroughTheDevice) {
    ScratchPrinter printer;
    PrinterOf device(printer.handle(), printer.device());
    // A device object that exists but has no printer handle, as distinct from a null device
    // pointer.
    PrinterOf noPrinter(nullptr, nullptr);
    EXPECT_EQ(factory.setPrinterDataDword(&device, u"EMFEnable", 1), 1);
    EXPECT_EQ(factory.printerDataDword(&device, u"EMFEnable", 0), 1u);
    EXPECT_EQ(factory.setPrinterDataString(&device, u"Base", u"Office"), 1);
    RWWString text;
    factory.printerDataString(text, &device, u"Base", u"<none>");
    EXPECT_EQ(text.str(), u"Office");
    factory.printerDataString(text, &device, u"Missing", u"<none>");
    EXPECT_EQ(text.str(), u"<none>");

    // Without a printer, writing returns 0 and reading returns the caller's default, the same as
    // for a value that is not stored.
    EXPECT_EQ(factory.setPrinterDataDword(&noPrinter, u"X", 1), 0);
    EXPECT_EQ(factory.setPrinterDataDword(nullptr, u"X", 1), 0);
    EXPECT_EQ(factory.printerDataDword(&noPrinter, u"EMFEnable", 7), 7u);

    RWWString name;
    factory.printerDataFileName(name, &device);
    EXPECT_EQ(name.str(), u"\\SystemRoot\\Printer\\data-file.bin");
    // `name` still holds the file name from the call above, so this also shows that the output is
    // cleared when there is no printer.
    factory.printerDataFileName(name, &noPrinter);
    EXPECT_TRUE(name.isNull());
}

TEST_F(FactoryTest, SettingsStorageModeFromThePrinterConfiguration) {
    ScratchPrinter printer;
    PrinterOf device(printer.handle(), printer.device());
    // Before a root peripheral is set there is nothing to search, and the result is null, as for a
    // null device.
    EXPECT_EQ(factory.printerConfiguration(&device), nullptr);
    EXPECT_EQ(factory.printerConfiguration(nullptr), nullptr);
    // A chain root holding the printer peripheral 76, whose configuration
    // holds 359 / 366 / 940 = 1.
    auto* configuration = new GConfiguration(198);
    // The tree is built from the inside out. The ids form the lookup path, so they must stay in
    // this nesting: 76 below the root, then 359, 366 and the value 940.
    auto* defaults = new GAttributeComposite(359);
    auto* profiles = new GAttributeComposite(366);
    profiles->insert(new GValueAttribute(1, 940));
    defaults->insert(profiles);
    configuration->insert(defaults);
    auto* root = new MPersistentComposite(353);
    auto* printerPeripheral = new GPeripheral(RWCString("printer"), nullptr, configuration, 76);
    root->insert(printerPeripheral);
    device.setRootPeripheral(root);
    // The very object placed in the tree comes back, not a copy.
    EXPECT_EQ(factory.printerConfiguration(&device), configuration);
    EXPECT_EQ(factory.settingsStorageMode(&device), 1);
    // A chain without child 76.
    device.setRootPeripheral(new MPersistentComposite(353));
    // The earlier configuration is not remembered: once the root is replaced, the lookup finds
    // nothing and the mode falls back to 0.
    EXPECT_EQ(factory.printerConfiguration(&device), nullptr);
    EXPECT_EQ(factory.settingsStorageMode(&device), 0);
}

// Bytes that make an object larger than the first 1024-byte read.
std::unique_ptr<GBinaryData> bigObject(uint32_t size, uint32_t id) {
    uint8_t* bytes = static_cast<uint8_t*>(runtime::malloc(size));
    // The bytes run 1, 14, 27 and so on, modulo 256. As 13 is odd, the pattern repeats only after
    // 256 bytes, so exchanged or repeated 248-byte chunks would not compare equal.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return std::unique_ptr<GBinaryData>(new GBinaryData(bytes, size, true, id));
}

TEST_F(FactoryTest, StoredObjectsRoundTripThroughChunks) {
    ScratchPrinter printer;
    PrinterOf device(printer.handle(), printer.device());
    // At 248 bytes a chunk, 10 bytes fit in one, 900 need at least 4, 1500 at least 7 and 5000 at
    // least 21. The last two also pass the 1024-byte first read.
    for (uint32_t size : {10u, 900u, 1500u, 5000u}) {
        std::unique_ptr<GBinaryData> object = bigObject(size, 365);
        ASSERT_EQ(factory.storeObject(&device, u"365", object.get()), 1) << size;
        // The plain name holds the number of chunks; the chunks themselves are stored under the
        // name with a colon and index, such as 365:0. The check is a lower bound because the saved
        // stream carries more than the raw bytes.
        const uint32_t chunks = factory.printerDataDword(&device, u"365", 0);
        EXPECT_GE(chunks * 248u, size) << size;
        GObject* restored = factory.restoreObject(&device, u"365", 0);
        ASSERT_NE(restored, nullptr) << size;
        EXPECT_TRUE(restored->isEqual(object.get())) << size;
        EXPECT_EQ(restored->id(), 365u);
        // The caller owns a restored object.
        delete restored;
    }
    EXPECT_EQ(factory.restoreObject(&device, u"Missing", 0), nullptr);
    // A chunk cut short: the stream ends early and nothing is restored.
    const BYTE part[10] = {};
    // This overwrites only the first chunk of the 5000-byte object left by the loop. The count
    // under 365 stays, so the restore starts as usual and then meets too little data.
    ASSERT_EQ(EngSetPrinterData(printer.handle(), u"365:0", REG_BINARY, part, sizeof part), ERROR_SUCCESS);
    EXPECT_EQ(factory.restoreObject(&device, u"365", 0), nullptr);
}

TEST_F(FactoryTest, AccessorBoundToAHandle) {
    ScratchPrinter printer;
    std::unique_ptr<GPrinterDataAccessor> accessor(factory.createPrinterDataAccessor(printer.handle()));
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(accessor->setDword(u"D", 5), 1);
    EXPECT_EQ(accessor->dword(u"D", 0), 5u);
    EXPECT_EQ(accessor->setString(u"S", u"text"), 1);
    EXPECT_EQ(accessor->string(u"S", u"").str(), u"text");
    const BYTE bytes[3] = {1, 2, 3};
    EXPECT_EQ(accessor->setBlob(u"B", bytes, 3), 1);
    BYTE back[248] = {};
    uint32_t total = 0;
    // `total` receives the stored length, 3, not the size of the buffer.
    EXPECT_EQ(accessor->blob(u"B", back, sizeof back, total), 1);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(back[2], 3);

    std::unique_ptr<GBinaryData> object = bigObject(1200, 42);
    ASSERT_EQ(accessor->storeObjectByNumber(42, object.get()), 1);
    // Reading through the handle directly shows that the accessor writes to the printer's own
    // values, with the decimal number as name and the chunk count as value.
    EXPECT_GT(winnt::printerDataDword(printer.handle(), u"42", 0), 0u) << "stored under the name 42";
    GObject* restored = nullptr;
    ASSERT_EQ(accessor->restoreObjectByNumber(42, restored), 1);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->isEqual(object.get()));
    delete restored;
    // `restored` still holds the old pointer here, so the null check below proves that a failed
    // restore clears the output.
    EXPECT_EQ(accessor->restoreObject(u"nothing", restored), 0);
    EXPECT_EQ(restored, nullptr);
    // The largest 32-bit value checks that the number is written as unsigned.
    EXPECT_EQ(GPrinterDataAccessor::numberName(4294967295u).str(), u"4294967295");

    // Without a handle nothing is written.
    std::unique_ptr<GPrinterDataAccessor> none(factory.createPrinterDataAccessor(nullptr));
    // The factory still returns an accessor for a null handle; its writes return 0 and its reads
    // give the default.
    EXPECT_EQ(none->setDword(u"D", 1), 0);
    EXPECT_EQ(none->dword(u"D", 9), 9u);
}

TEST_F(FactoryTest, CodePageConverter) {
    std::unique_ptr<GCodePageConverter> converter(factory.createCodePageConverter());
    ASSERT_NE(converter, nullptr);
    // Several kinds may share a code page: 18 and 19 both give 936, 20 and 21 both give 949. The
    // last row holds kinds without one, for which the result is 0.
    struct Kind {
        uint16_t kind;
        uint32_t codePage;
    } kinds[] = {{4, 1252}, {5, 1250}, {6, 1254},  {7, 1253},  {8, 1255},  {9, 1256},  {12, 1257}, {14, 1251},
                 {15, 874}, {17, 932}, {18, 936}, {19, 936}, {20, 949}, {21, 949}, {22, 1361}, {23, 950},
                 {0, 0},    {10, 0},   {16, 0},   {24, 0}};
    for (const Kind& k : kinds) EXPECT_EQ(GCodePageConverterNT::codePageOf(k.kind), k.codePage) << k.kind;

    EXPECT_EQ(converter->toUnicodeChar(0xE9, 4), u'\u00E9');
    EXPECT_EQ(converter->toUnicodeChar(0xC0, 14), u'\u0410');
    EXPECT_EQ(converter->toUnicodeChar(0x41, 10), u'A');  // no code page: the system's
    EXPECT_EQ(converter->fromUnicodeChar(u'\u00E9', 4), 0xE9);
    // A double-byte character comes back in one 16-bit value: lead byte 0x82 in the upper half,
    // trail byte 0xA0 in the lower. A single-byte result such as 0xE9 above leaves the upper half
    // zero.
    EXPECT_EQ(converter->fromUnicodeChar(u'\u3042', 17), 0x82A0) << "first byte high";
    EXPECT_EQ(converter->fromUnicodeChar(u'\uAC00', 20), 0xB0A1);

    char16_t wide[8] = {};
    // Kind 10 differs by call: the single-character conversion above falls back to the system's
    // code page, while the string conversion refuses and returns 0.
    EXPECT_EQ(converter->toUnicode(wide, "abc", 10, 3), 0) << "set 10 converts nothing";
    // The result counts bytes written, not characters: 4 UTF-16 units make 8. The check below
    // passes the length itself and so does not rely on a terminator.
    EXPECT_EQ(converter->toUnicode(wide, "caf\xE9", 4, 4), 8);
    EXPECT_EQ(std::u16string(wide, 4), u"caf\u00E9");
    char narrow[8] = {};
    EXPECT_EQ(converter->fromUnicode(narrow, u"ab", 10, 2), 0);
    // Two characters of two bytes each give 4.
    EXPECT_EQ(converter->fromUnicode(narrow, u"\u3042\u3044", 17, 2), 4);
    EXPECT_EQ(std::string(narrow, 4), "\x82\xA0\x82\xA2");
}

TEST_F(FactoryTest, ConverterInstanceComesFromTheFactory) {
    GCodePageConverter* converter = GCodePageConverter::instance();
    ASSERT_NE(converter, nullptr);
    EXPECT_NE(dynamic_cast<GCodePageConverterNT*>(converter), nullptr);
    // The instance is shared static state, so it is ended here while the factory that made it
    // still exists.
    GCodePageConverter::destroyInstance();
}

TEST_F(FactoryTest, MemoryStreamsRoundTripAnObject) {
    std::unique_ptr<GBinaryData> object = bigObject(300, 7);
    // The same format number must be given for writing and reading; 0, 1 and 2 are the accepted
    // ones, and the end of the test tries the values just outside, -1 and 3.
    for (int format : {0, 1, 2}) {
        std::vector<uint8_t> buffer(4096);
        uint64_t written = 0;
        {
            std::unique_ptr<GStreamHolder> out(factory.createMemoryOutputStream(buffer.data(), 4096, format));
            ASSERT_NE(out->outputStream(), nullptr) << format;
            recursiveSaveOn(*out->outputStream(), object.get());
            EXPECT_TRUE(out->outputStream()->good());
            // The position is read before the holder goes out of scope. It becomes the length of
            // the input stream below, so the reader sees the saved bytes and not the rest of the
            // 4096-byte buffer.
            written = out->position();
            EXPECT_GT(written, 300u);
        }
        std::unique_ptr<GStreamHolder> in(factory.createMemoryInputStream(buffer.data(),
                                                                          static_cast<uint32_t>(written), format));
        ASSERT_NE(in->inputStream(), nullptr);
        std::unique_ptr<GObject> back(restoreObjectAs<GObject>(*in->inputStream()));
        ASSERT_NE(back, nullptr) << format;
        EXPECT_TRUE(back->isEqual(object.get()));
        // Restoring consumes exactly what saving produced, with nothing left over.
        EXPECT_EQ(in->position(), written);
    }
    uint8_t small[16];
    std::unique_ptr<GStreamHolder> out(factory.createMemoryOutputStream(small, sizeof small, 1));
    // 300 bytes of data cannot fit in 16. The overflow shows only in the stream's state, so a
    // caller has to check good() after saving.
    recursiveSaveOn(*out->outputStream(), object.get());
    EXPECT_FALSE(out->outputStream()->good()) << "a full buffer fails the stream";
    for (int format : {-1, 3}) {
        std::unique_ptr<GStreamHolder> none(factory.createMemoryOutputStream(small, sizeof small, format));
        // For an unknown format the holder itself is not null; only its stream is. Callers must
        // test the stream.
        EXPECT_EQ(none->stream(), nullptr);
        std::unique_ptr<GStreamHolder> noneIn(factory.createMemoryInputStream(small, sizeof small, format));
        EXPECT_EQ(noneIn->stream(), nullptr);
    }
}

TEST_F(FactoryTest, FileStreamsAndFileChecks) {
    ScratchPrinter printer;
    std::unique_ptr<GBinaryData> object = bigObject(2000, 9);
    // The "Printer" folder of engine paths is the scratch printer's folder on the host, which is
    // how the checks below can look at the same files directly.
    const RWWString path = u"Printer\\stored.bin";
    EXPECT_EQ(factory.isFileReadable(path), 0);
    {
        std::unique_ptr<GStreamHolder> out(factory.openOutputFile(path, 1));
        ASSERT_NE(out->outputStream(), nullptr);
        recursiveSaveOn(*out->outputStream(), object.get());
        EXPECT_TRUE(out->outputStream()->good());
        EXPECT_GT(out->position(), 2000u);
    }
    EXPECT_EQ(factory.isFileReadable(path), 1);
    // The writable check leaves the contents alone: the object is still read back whole after it.
    EXPECT_EQ(factory.isFileWritable(path), 1);
    {
        std::unique_ptr<GStreamHolder> in(factory.openInputFile(path, 1));
        ASSERT_NE(in->inputStream(), nullptr);
        std::unique_ptr<GObject> back(restoreObjectAs<GObject>(*in->inputStream()));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->isEqual(object.get()));
    }
    EXPECT_EQ(QVEng_LoadedModules(), 0) << "the input stream frees its module";
    // Truncated on the next open.
    { std::unique_ptr<GStreamHolder> out(factory.openOutputFile(path, 0)); }
    EXPECT_EQ(printer.read("Printer/stored.bin"), "");

    // Missing and refused files give holders without stream.
    for (const char16_t* bad : {u"Printer\\missing.bin", u"..\\escape.bin", u"C:\\x.bin"}) {
        std::unique_ptr<GStreamHolder> in(factory.openInputFile(bad, 1));
        EXPECT_EQ(in->stream(), nullptr);
        EXPECT_EQ(factory.isFileReadable(bad), 0);
    }
    // A path into a folder that does not exist is refused for writing as well, since opening does
    // not create folders.
    for (const char16_t* bad : {u"..\\escape.bin", u"C:\\x.bin", u"NoFolder\\x.bin"}) {
        std::unique_ptr<GStreamHolder> out(factory.openOutputFile(bad, 1));
        EXPECT_EQ(out->stream(), nullptr);
        EXPECT_EQ(factory.isFileWritable(bad), 0);
    }
    EXPECT_EQ(factory.createFileExclusive(u"Printer\\once.tmp"), 1);
    // The second call fails because the file now exists, which lets callers use the result to
    // claim a name.
    EXPECT_EQ(factory.createFileExclusive(u"Printer\\once.tmp"), 0);

    RWWString name;
    ASSERT_EQ(factory.uniqueTempFileName(name, u"Printer", u"", 0), 1);
    // An empty pattern gives the default shape of 8 + 1 + 3 characters after the 8 of "Printer\",
    // 20 in all. Only the length can be compared, as the & places are filled with varying
    // characters.
    ASSERT_EQ(name.length(), std::u16string(u"Printer\\&&&&&&&&.&&&").size());
    EXPECT_EQ(factory.isFileReadable(name), 1) << "the name is reserved";

    // The writable check neither makes a missing file nor grows an empty
    // one: a name reserved for writing comes back as an empty file.
    EXPECT_EQ(factory.isFileWritable(u"Printer\\absent.bin"), 0);
    EXPECT_FALSE(std::filesystem::exists(printer.folder() + "/absent.bin"));
    ASSERT_EQ(factory.uniqueTempFileName(name, u"Printer", u"W&&&&.tmp", 1), 1);
    // Skips the 8 characters of "Printer\" to get the bare file name for the host folder.
    std::string host(name.str().begin() + 8, name.str().end());
    EXPECT_TRUE(std::filesystem::exists(printer.folder() + "/" + host));
    EXPECT_EQ(std::filesystem::file_size(printer.folder() + "/" + host), 0u);
}

TEST_F(FactoryTest, DriverFilePathFromTheContext) {
    ScratchPrinter printer;
    RWWString path;
    factory.driverFilePath(path);
    EXPECT_TRUE(path.isNull()) << "no context";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded as a module.
    std::ofstream(printer.folder() + "/driver.bin") << "x";
    HANDLE module = EngLoadModule(u"Printer\\driver.bin");
    ASSERT_NE(module, nullptr);
    // The context is the driver's module handle as an integer. The null path returned before this
    // was not cached, or the next call could not find the folder.
    factory.setContext(reinterpret_cast<uintptr_t>(module));
    factory.driverFilePath(path);
    // Only the folder is returned, without the file name or a trailing backslash.
    EXPECT_EQ(path.str(), u"Printer");
    EngFreeModule(module);
    // The module has been freed, so this answer can no longer come from its handle.
    factory.driverFilePath(path);
    EXPECT_EQ(path.str(), u"Printer") << "cached";
}

TEST_F(FactoryTest, ObjectsItMakes) {
    // Zero and null arguments give null instead of an empty object.
    EXPECT_EQ(factory.createPrinterObject(0), nullptr);
    EXPECT_EQ(factory.createDevice(nullptr), nullptr);
    std::unique_ptr<GLocaleInfo> locale(factory.createLocaleInfo());
    EXPECT_NE(locale, nullptr);
    std::unique_ptr<GSemaphore> lock(factory.createLock());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->acquire(), 0);
    EXPECT_EQ(lock->release(), 0);
    RWWString text;
    // The option calls store nothing here: reads return the caller's default and the write returns
    // 0.
    factory.optionStringA(text, 1, 2, 3, u"d");
    EXPECT_EQ(text.str(), u"d");
    EXPECT_EQ(factory.putOptionA(1, 2, 3, 4), 0);
    EXPECT_EQ(factory.optionDwordC(1, 2, 42), 42u);
    // Font services: a bitmap font manager with an empty glyph cache and a
    // metrics service, new each time.
    std::unique_ptr<GBitmapFontManager> manager(factory.createBitmapFontManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->isA(), classid::GBitmapFontManagerNT);
    EXPECT_EQ(manager->glyphCount(), 0u);
    std::unique_ptr<GBitmapFontManager> another(factory.createBitmapFontManager());
    // Each call makes a separate object, which the caller owns.
    EXPECT_NE(another.get(), manager.get());
    std::unique_ptr<GFontMetrics> metrics(factory.createFontMetrics());
    ASSERT_NE(metrics, nullptr);
    EXPECT_EQ(metrics->isA(), classid::GFontMetricsNT);
    // A device's font-download table: the Windows repository of that device.
    GDevice owner;
    // This table is a second one beside the device's own. It is declared after `owner`, so it is
    // destroyed before the device it points to.
    std::unique_ptr<GFontRepository> table(factory.createFontDownloadTable(&owner));
    ASSERT_NE(dynamic_cast<GFontRepositoryNT*>(table.get()), nullptr);
    EXPECT_EQ(table->device(), &owner);
    EXPECT_NE(dynamic_cast<GFontRepositoryNT*>(owner.fontDownloadTable()), nullptr) << "made at construction";

    ScratchPrinter printer;
    PrinterOf device(printer.handle(), printer.device());
    device.setPortName(u"LPT1:");
    // With null as the first argument, the channel takes the given name FILE: and has no printer.
    // The port set on `device` plays no part, as the device is not passed.
    std::unique_ptr<GOutputChannel> channel(factory.createOutputChannel(nullptr, u"FILE:", 0));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->name().str(), u"FILE:");
    EXPECT_EQ(static_cast<GSpoolerChannelNT*>(channel.get())->printer(), nullptr);
}

}  // namespace
