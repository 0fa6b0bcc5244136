// The page-language generator base: raster-operation codes, the printer
// memory set at document start, the channel it takes over or opens, copies
// and what they leave behind, the device-font list, the routing the
// generators share, and the stored form.
#include "chain_test_support.h"
#include "fonts/fonts_ids.h"
#include "support/memory_channel.h"

#include "fonts/char_id_allocator.h"
#include "fonts/device_font_list.h"
#include "fonts/download_list.h"
#include "framework/configuration.h"
#include "framework/range_attribute.h"
#include "classlib/bstream.h"
#include "framework/fields.h"
#include "pipeline/channel_sink.h"
#include "pipeline/pipeline_ids.h"

namespace {

using namespace chaintest;
using namespace graphicstest;
using qvtest::MemoryChannelProvider;

// Joins the registered test classes with a registry of memory channels, so that a generator
// looking for a channel gets one whose making, opening and destruction are logged. The tests use
// two ways in: run() sends a whole command through the routing, startDocument() calls just the
// base handler.
class PdlTest : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        // Without the registration a generator would not get its channel from the provider whose
        // log the tests read, so no test goes on then.
        ASSERT_TRUE(channels.registered);
    }
    // The returned handle takes the answer, which may be cmd itself, so cmd has to come from new
    // and must not be used after the handle is gone.
    static GCommandPtr run(GPeripheral& peripheral, GCommand* cmd) { return GCommandPtr(peripheral.processCommand(cmd)); }
    static uint16_t startDocument(TestGenerator& generator, GDocumentStart& start) {
        // The qualified name bypasses virtual dispatch: the base class's handler runs even where
        // TestGenerator overrides it, and its plain status comes back instead of an error command.
        // The command is passed by reference, so it can live on the stack.
        return generator.GPdlPeripheral::onDocumentStart(start);
    }
    // A generator whose configuration holds the printer-memory attribute.
    static void giveMemory(TestGenerator& generator, int16_t value) {
        auto* configuration = new GConfiguration(198);
        // The range reaches down to -100 so that the negative test value is a legal setting of the
        // attribute.
        configuration->insert(new GRangeAttribute(-100, 100, 1, value, pipeline::kPrinterMemoryAttributeId));
        generator.setConfiguration(configuration);
    }

    ChainClassScope classes;
    qvtest::MemoryChannelRegistration channels;
};

TEST_F(PdlTest, TwoOperandRasterOperationsMapOntoPenAndDestinationCodes) {
    TestGenerator generator;
    // Entry n belongs to code n + 1. The upper two bits of n, written twice, make the high digit,
    // and the lower two bits, written twice, the low one. Code 13 gives n = 12, binary 1100: 11
    // becomes 1111 and 00 becomes 0000, so 0xF0.
    const uint16_t expected[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                   0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
    for (uint16_t code = 1; code <= 16; ++code) EXPECT_EQ(generator.rop2ToRop3(code), expected[code - 1]) << code;
    EXPECT_EQ(generator.rop2ToRop3(13), 0xF0);
    EXPECT_EQ(generator.rop2ToRop3(15), 0xFA);
    // Only the low four bits of code - 1 count. 17 gives 16 and so entry 0; 0 wraps to entry 15,
    // 0xFF; 0xFFFF gives 0xFFFE and so entry 14, 0xFA.
    EXPECT_EQ(generator.rop2ToRop3(17), 0x00);  // wraps
    EXPECT_EQ(generator.rop2ToRop3(0), 0xFF);
    EXPECT_EQ(generator.rop2ToRop3(0xFFFF), 0xFA);
}

TEST_F(PdlTest, PrinterMemoryIsSetAtEveryDocumentStart) {
    struct Case {
        const char* what;
        bool attribute;
        int16_t value;
        uint32_t limit;
    };
    // One unit is worth 10485, so 4 units make 41940. Zero is a real setting and gives a limit of
    // 0, whereas a missing or negative value leaves the earlier limit of 12345 in place.
    const Case cases[] = {
        {"4 units", true, 4, 41940},
        {"0 units", true, 0, 0},
        {"none keeps the limit", false, 0, 12345},
        {"negative counts as none", true, -3, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestGenerator generator;
        if (c.attribute) giveMemory(generator, c.value);
        // A limit and some use from before, so the test can tell a kept limit from a new one and
        // sees that the use goes back to 0 in every case.
        generator.printerMemory().reset(12345);
        generator.consumePrinterMemory(500);
        GDocumentStart start;
        EXPECT_EQ(startDocument(generator, start), 0);
        EXPECT_EQ(generator.printerMemory().limit(), c.limit);
        EXPECT_EQ(generator.printerMemory().used(), 0u);
    }
}

TEST_F(PdlTest, PrinterMemoryIsConsumedAndReleasedWithinTheLimit) {
    TestGenerator generator;
    generator.printerMemory().reset(2000);
    EXPECT_EQ(generator.consumePrinterMemory(500), 1500u);
    // Both directions are clamped. Only 1500 are left when 2000 are asked for, so the use stops at
    // the limit of 2000; releasing 5000 then stops at 0 instead of wrapping the unsigned count.
    // Each call returns what is free afterwards.
    EXPECT_EQ(generator.consumePrinterMemory(2000), 0u);
    EXPECT_EQ(generator.printerMemory().used(), 2000u);
    EXPECT_EQ(generator.releasePrinterMemory(5000), 2000u);
    EXPECT_EQ(generator.printerMemory().used(), 0u);
}

TEST_F(PdlTest, TheChannelIsTakenOverOrOpenedAtDocumentStart) {
    {
        // Carried by the command: used, not owned, not opened.
        TestGenerator generator;
        // A log of its own, apart from channels.log: one shows that the carried channel was not
        // touched, the other that the registry made none.
        qvtest::MemoryChannelLog log;
        qvtest::MemoryChannel carried(log);
        GDocumentStart start;
        start.setOutputChannel(&carried);
        EXPECT_EQ(startDocument(generator, start), 0);
        EXPECT_EQ(generator.outputChannel(), &carried);
        EXPECT_EQ(generator.ownsChannel(), 0);
        EXPECT_EQ(generator.isDocumentStarted(), 1);
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(channels.log.channelsMade, 0);
    }
    {
        // Without one: the registry's channel, owned, opened, noted on the command.
        TestGenerator generator;
        // The null third argument means that the command carries no channel, so the generator has
        // to get one for the port "FILE:".
        GDocumentStart start(RWWString(u"Doc"), RWWString(u"FILE:"), nullptr);
        EXPECT_EQ(startDocument(generator, start), 0);
        ASSERT_NE(generator.outputChannel(), nullptr);
        EXPECT_EQ(generator.ownsChannel(), 1);
        EXPECT_EQ(start.outputChannel(), generator.outputChannel());
        EXPECT_TRUE(generator.outputChannel()->isOpen());
        EXPECT_EQ(channels.log.ports, (std::vector<std::u16string>{u"FILE:"}));
    }
    EXPECT_EQ(channels.log.channelsDestroyed, 1);  // deleted with its owner
}

TEST_F(PdlTest, NoUsableChannelGives601AndAFailedOpenItsStatus) {
    struct Case {
        MemoryChannelProvider::Mode mode;
        uint16_t openStatus;
        uint16_t expected;
    };
    // A missing and an unusable channel give the same status, 601, while a channel that fails to
    // open passes its own status on, here 9.
    const Case cases[] = {
        {MemoryChannelProvider::Mode::none, 0, pipeline::kNoChannelStatus},
        {MemoryChannelProvider::Mode::unusable, 0, pipeline::kNoChannelStatus},
        {MemoryChannelProvider::Mode::failingOpen, 9, 9},
    };
    for (const Case& c : cases) {
        channels.provider.setMode(c.mode, c.openStatus);
        TestGenerator generator;
        GDocumentStart start;
        EXPECT_EQ(startDocument(generator, start), c.expected);
    }
    // The mode is put back before the counts are compared. By then each generator of the loop is
    // gone, and equal counts show that a channel that could not be used or opened is destroyed
    // too.
    channels.provider.setMode(MemoryChannelProvider::Mode::channels);
    EXPECT_EQ(channels.log.channelsMade, channels.log.channelsDestroyed);
}

TEST_F(PdlTest, ACopyKeepsTheRenderingFlagsButNoDownloadRecords) {
    TestGenerator source;
    source.setDocumentStarted(1);
    source.setInScanLines(1);
    source.setCompositeDepth(3);
    source.setBuildingClipPath(1);
    // The download records, serials and memory limit are set on the source so that their absence
    // from the copy means something.
    source.setDownloadList(new GDownloadList);
    source.setDownloadIds(new GCharIdAllocator);
    source.nextFontNameSerial();
    source.nextFontUseSerial();
    source.printerMemory().reset(5000);

    TestGenerator copy(source);
    EXPECT_EQ(copy.isDocumentStarted(), 1);
    EXPECT_EQ(copy.inScanLines(), 1);
    EXPECT_EQ(copy.compositeDepth(), 3);
    // Follows from the depth of 3; it is not set separately.
    EXPECT_EQ(copy.insideComposite(), 1);
    EXPECT_EQ(copy.isBuildingClipPath(), 1);
    EXPECT_EQ(copy.downloadList(), nullptr);
    EXPECT_EQ(copy.downloadIds(), nullptr);
    EXPECT_EQ(copy.fontNameSerial(), 0u);
    EXPECT_EQ(copy.fontUseSerial(), 0u);
    EXPECT_EQ(copy.printerMemory(), GPrinterMemoryBudget());
    // The two compare equal although their download lists, serials and memory budgets differ, so
    // equals() does not look at those. After clearJobFlags() the document-started flag differs,
    // and they are no longer equal.
    EXPECT_TRUE(copy.equals(source));

    source.clearJobFlags();
    EXPECT_EQ(source.isDocumentStarted(), 0);
    // The use serial starts again; the name serial goes on, since the
    // records it named outlive the abort with their names.
    EXPECT_EQ(source.downloadStampCounter(), 0u);
    EXPECT_EQ(source.downloadCounter(), 1u);
    EXPECT_FALSE(copy.equals(source));
    // The source still owns its records; the heap check sees them go.
}

TEST_F(PdlTest, TheDeviceFontListComesFromTheConfigurationOrIsMadeAndOwned) {
    // With no configuration set, the generator still has a list: an empty one it made itself.
    TestGenerator without;
    ASSERT_NE(without.deviceFonts(), nullptr);
    EXPECT_EQ(without.deviceFonts()->id(), fonts::kDeviceFontListCompositeId);
    EXPECT_EQ(without.deviceFonts()->listCount(), 0u);

    TestGenerator with;
    auto* configuration = new GConfiguration(198);
    auto* fonts = new GDeviceFontListComposite;
    configuration->insert(fonts);
    with.setConfiguration(configuration);
    // Called after setConfiguration(), because the list is looked up in the configuration the
    // generator holds at that moment. The pointer comparison shows that the configuration's own
    // list is used, not a copy.
    with.attachDeviceFontList();
    EXPECT_EQ(with.deviceFonts(), fonts);
    // A list made earlier for want of one is let go here (heap check).
}

TEST_F(PdlTest, GeneratorsRouteTheirOwnHandlerAndTheirAddOnsInTheFixedOrders) {
    // The add-on and the generator write to the same g_events, so the log shows the order between
    // them.
    TestGenerator generator("pdl", 101, 2);
    auto* addOn = new RecordingStage("addon");
    generator.insert(addOn);
    // Own handler first; the add-ons only when it succeeded.
    run(generator, new GPageStart);
    EXPECT_EQ(g_events, (Log{"pdl:pageStart", "addon:pageStart"}));
    g_events.clear();
    generator.failOn = "pageStart";
    generator.failStatus = 4;
    GCommandPtr failed = run(generator, new GPageStart);
    // The handler's status 4 turns into an error command that replaces the page start, and the
    // add-on is never asked.
    ASSERT_EQ(failed->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand*>(failed.get())->errorCode(), 4);
    EXPECT_EQ(g_events, (Log{"pdl:pageStart"}));
    // Page and document ends: the add-ons first (inactive ones too).
    g_events.clear();
    // Switched off before the two end commands, which must reach it all the same.
    addOn->deactivate();
    run(generator, new GPageEnd);
    run(generator, new GDocumentEnd);
    EXPECT_EQ(g_events, (Log{"addon:pageEnd", "pdl:pageEnd", "addon:documentEnd", "pdl:documentEnd"}));
}

TEST_F(PdlTest, StoredFormKeepsTheRenderingFlags) {
    for (Carrier carrier : kCarriers) {
        SCOPED_TRACE(carrierName(carrier));
        TestGenerator generator;
        generator.setDocumentStarted(1);
        // A negative depth shows that the sign survives storing.
        generator.setCompositeDepth(-2);
        generator.setBuildingClipPath(1);
        // Set only so that the null list in the restored generator proves that it is not stored.
        generator.setDownloadList(new GDownloadList);
        GObjectPtr restored = roundTrip(carrier, generator);
        auto* copy = dynamic_cast<TestGenerator*>(restored.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->isDocumentStarted(), 1);
        EXPECT_EQ(copy->compositeDepth(), -2);
        EXPECT_EQ(copy->isBuildingClipPath(), 1);
        EXPECT_EQ(copy->inScanLines(), 0);
        EXPECT_EQ(copy->downloadList(), nullptr);
        // The device-font list is there again after the restore, although this generator had no
        // configuration to bring one.
        EXPECT_NE(copy->deviceFonts(), nullptr);
        EXPECT_EQ(copy->name(), RWCString("pdl"));
        EXPECT_EQ(copy->id(), 101u);

        const Bytes bytes = storeObject(carrier, &generator);
        // Losing just the last four bytes must give no object at all, not a generator with some
        // fields missing.
        Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() - 4));
        RWCollectable* truncated = restoreObject(carrier, part);
        EXPECT_EQ(truncated, nullptr);
        // Does nothing for the expected null; it releases the object if the expectation fails.
        delete truncated;
    }
}

// The tail the PCL XL and PostScript generators store after the base, byte
// for byte, and its restore: all of it or nothing, and nothing past a
// version of another kind.
TEST(GeneratorTail, IsStoredInItsLayoutAndRestoredWhole) {
    // The sink gets a non-zero write status, so that the stored bytes and the restored target both
    // have something to show.
    GChannelSink sink;
    sink.setWriteState(0x0121, 0);
    RWMemorySink memory;
    {
        // The inner scope ends the writer and its stream before the bytes are taken from memory.
        RWbostream out(memory);
        GFieldWriter writer(out);
        pipeline::writeGeneratorTail(writer, 1, sink, {-2, 600, 1200, 1});
    }
    const std::vector<uint8_t> bytes = memory.bytes();
    // Little-endian, 20 bytes in all: version 1 in four bytes, the flag -2 as FE FF, the write
    // status 0x0121 as 21 01, four zero bytes, 600 as 58 02, 1200 as B0 04, and the colour in four
    // bytes.
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0xFE, 0xFF, 0x21, 0x01, 0, 0, 0, 0,
                                           0x58, 0x02, 0xB0, 0x04, 1, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    // A counting writer gives the size without a stream. An empty tail takes as many bytes as a
    // filled one, so the layout has a fixed length.
    GFieldWriter counter = GFieldWriter::counter();
    pipeline::writeGeneratorTail(counter, 1, sink, {});
    EXPECT_EQ(counter.written(), expected.size());

    struct Case {
        const char* name;
        std::size_t length;  // bytes of the stored tail given
        uint8_t version;
        bool versionAccepted;
        bool taken;
    };
    const Case cases[] = {
        {"whole", expected.size(), 1, true, true},
        {"short of the colour", expected.size() - 1, 1, true, false},
        {"the version alone", 4, 1, true, false},
        {"another version", expected.size(), 2, false, false},
        {"nothing", 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> given(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.length));
        // Changes the low byte of the stored version; the "nothing" case has no byte to change.
        if (!given.empty()) given[0] = c.version;
        RWbistream in(given.data(), given.size());
        GFieldReader reader(in);
        GChannelSink target;
        // Starting values that differ from the stored ones in every field, so a restore that
        // stopped halfway would be seen.
        pipeline::GeneratorTail tail{5, 300, 300, 0};
        // The result tells only whether the version was read and matched. A tail cut short after
        // it still returns true; the failure shows in reader.good(), so a caller has to check
        // both.
        EXPECT_EQ(pipeline::readGeneratorTail(reader, 1, target, tail), c.versionAccepted);
        EXPECT_EQ(tail.flag, c.taken ? -2 : 5);
        EXPECT_EQ(tail.resolutionX, c.taken ? 600 : 300);
        EXPECT_EQ(tail.resolutionY, c.taken ? 1200 : 300);
        EXPECT_EQ(tail.colour, c.taken ? 1 : 0);
        EXPECT_EQ(target.writeStatus(), c.taken ? 0x0121 : 0);
        // The restored status makes the sink unusable; a target left alone keeps status 0 and
        // stays usable.
        EXPECT_EQ(target.outputUsable(), c.taken ? 0 : 1);
        if (c.versionAccepted) {
            EXPECT_EQ(reader.good(), c.taken);
        }
    }
}

}  // namespace
