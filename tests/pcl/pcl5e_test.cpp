/*
 * Exercises the PCL5e generator as a whole: defaults, equality, copying, storing, the output latch
 * seen through the command handlers, and adoption by a printer. The tests reach its internal state
 * through pcl::pcl5eMembers and put bytes into its stream, whose sink is the generator itself. A
 * full or flushed buffer therefore passes through the generator to whatever channel is set, here a
 * RecordingChannel that can be told to fail from a given write on. Generators live in counted
 * handles declared before the channel, so several tests detach the channel before they end.
 */
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "fonts/char_id_allocator.h"
#include "fonts/download_list.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/persistent_composite.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphics_test_support.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl_ids.h"
#include "pcl5e_test_support.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"

namespace {

using graphicstest::Bytes;
using graphicstest::Carrier;
using graphicstest::carrierName;
using graphicstest::kCarriers;
using pcl5etest::RecordingChannel;

class Pcl5eTest : public graphicstest::HeapBalanceTest {};

// A configuration whose capability record has the bits given.
GConfiguration* configurationWithCapabilities(std::initializer_list<uint32_t> bits) {
    // The capability record sits two levels down, inside a group that is itself inserted into the
    // configuration. Callers hand the returned pointer to a generator and do not delete it.
    auto* config = new GConfiguration(pipeline::kConfigurationId);
    auto* group = new MPersistentComposite(driver::kCapabilityRecords);
    auto* record = new GCapabilities(driver::kCapPrinterFeatures, 12);
    for (uint32_t b : bits) record->setCapability(b);
    group->insert(record);
    config->insert(group);
    return config;
}

// A generator owned by a counted handle, as the chain holds them.
GPcl5e* held(GObjectPtr& holder, GPcl5e* generator) {
    // The handle keeps the generator alive, so a reference taken from the returned pointer holds
    // good just as long as the handle does.
    holder.assign(generator);
    return generator;
}

// Puts n equal bytes into the generator's stream, not straight into the channel. They reach the
// channel when a full buffer has to make room for another byte, or at a flush.
void writeBytes(GPcl5e& g, int32_t n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n), 'x');
    pclStreamWrite(g.stream(), bytes.data(), n);
}

// --- The object ----------------------------------------------------------------------------

TEST_F(Pcl5eTest, ANewGeneratorHasItsDefaults) {
    GObjectPtr holder;
    GPcl5e& g = *held(holder, new GPcl5e);
    EXPECT_EQ(g.isA(), classid::GPcl5e);
    for (RWCollectableId kind : {classid::GPcl5e, classid::GPdlPeripheral, classid::GPeripheralComposite,
                                 classid::GPeripheral, classid::GEnableable, classid::GObject})
        EXPECT_TRUE(g.isKindOf(kind)) << kind;
    EXPECT_FALSE(g.isKindOf(classid::GPrinter));

    ASSERT_NE(g.stream(), nullptr);
    EXPECT_EQ(g.stream()->size, pcl::kGeneratorStreamSize);
    // The generator is its own sink. The cast picks out the GPclStreamSink base, whose address may
    // differ from that of the whole object.
    EXPECT_EQ(g.stream()->sink, static_cast<GPclStreamSink*>(&g));
    EXPECT_EQ(g.stream()->cookie, nullptr);
    EXPECT_EQ(g.expander().stream(), g.stream());

    const GPcl5eMembers& m = pcl::pcl5eMembers(g);
    EXPECT_EQ(m.rop3, 240);
    EXPECT_EQ(m.paintFlags, 1u);
    EXPECT_EQ(m.sideCount, -1);
    EXPECT_EQ(m.paletteSent, 10);
    EXPECT_EQ(m.penColorSent.palette, 10);
    EXPECT_EQ(m.currentPattern, 1);
    EXPECT_EQ(m.colorMode, 2);
    EXPECT_EQ(m.colorCapability, 2);
    EXPECT_EQ(m.rasterPresentationPending, -1);
    EXPECT_TRUE(m.scaleX == GReal(1));
    EXPECT_EQ(g.writeStatus(), 0);
    EXPECT_EQ(g.outputUsable(), 1);
    // Without a configuration there is no record to read, so the flags equal a default-constructed
    // set.
    EXPECT_EQ(g.capabilities(), GPcl5eCapabilityFlags());
    EXPECT_NE(g.deviceFonts(), nullptr);
    // Only the full constructor makes the download records.
    EXPECT_EQ(g.downloadList(), nullptr);
    EXPECT_EQ(g.downloadIds(), nullptr);

    GObjectPtr fullHolder;
    GPcl5e& full = *held(fullHolder, new GPcl5e("pcl", nullptr, nullptr, pipeline::kLanguageChildId));
    EXPECT_EQ(full.id(), pipeline::kLanguageChildId);
    EXPECT_NE(full.downloadList(), nullptr);
    EXPECT_NE(full.downloadIds(), nullptr);
    EXPECT_EQ(full.name(), RWCString("pcl"));
}

TEST_F(Pcl5eTest, TheClassFactoryMakesIt) {
    // The factory returns a raw pointer, by class id here and by class name below, and the test
    // deletes each object itself.
    GObject* made = framework::createObject(classid::GPcl5e);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), classid::GPcl5e);
    delete made;
    made = framework::createObject(pcl::kGeneratorClassName);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), classid::GPcl5e);
    delete made;
}

TEST_F(Pcl5eTest, CapabilitiesComeFromTheConfiguration) {
    GObjectPtr holder;
    GPcl5e& g = *held(holder, new GPcl5e("pcl", nullptr, configurationWithCapabilities({0, 8, 10, 11}), 1));
    // Starts from the default flags, so each flag not assigned below is expected to have its
    // default value after the record is read.
    GPcl5eCapabilityFlags expected;
    expected.capFontDownload = 1;
    expected.capPixelPlacement = 0;
    expected.capLogicalOps = 0;
    expected.capQuickRectangle = 1;
    expected.capCustomSize = 1;
    expected.capDuplexCommand = 0;
    EXPECT_EQ(g.capabilities(), expected);

    // A configuration without a record later leaves the flags alone.
    g.setConfiguration(new GConfiguration(pipeline::kConfigurationId));
    // A missing record is not read as a record with no bits set: the flags from the earlier
    // configuration stay in force.
    g.readCapabilities();
    EXPECT_EQ(g.capabilities(), expected);

    // A new record is read when asked.
    g.setConfiguration(configurationWithCapabilities({1, 2, 9}));
    g.readCapabilities();
    // Built from the defaults again, not from the first result, so nothing taken from the earlier
    // record may linger once a new one is read.
    GPcl5eCapabilityFlags second;
    second.capCustomNative = 1;
    second.capDuplexCommand = 1;
    EXPECT_EQ(g.capabilities(), second);
}

// --- Equality, copy and assignment -------------------------------------------------------------

struct EqualityCase {
    const char* name;
    // Applied to one generator of an equal pair, so it is the single difference between them.
    std::function<void(GPcl5eMembers&)> change;
    bool equal;
};

class Pcl5eEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(Pcl5eEquality, ComparesTheBaseAndFiveMembers) {
    const EqualityCase& c = GetParam();
    GObjectPtr ha;
    GObjectPtr hb;
    GPcl5e& a = *held(ha, new GPcl5e);
    // Copied from a instead of built separately, so that the two agree in the base part as well
    // before the change is made.
    GPcl5e& b = *held(hb, new GPcl5e(a));
    c.change(pcl::pcl5eMembers(b));
    // Asked in both directions, so a comparison that favours one side would show; differs must
    // give the opposite answer.
    EXPECT_EQ(a.equals(b), c.equal);
    EXPECT_EQ(b.equals(a), c.equal);
    EXPECT_EQ(a.differs(b), !c.equal);
}

// sideCount and resolutionX take no part in the comparison, so changing them leaves the pair
// equal, while a change to one of the other five members breaks it. Assignment skips equal
// generators, so a member added to or taken out of equality also changes when assignment copies.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pcl5eEquality,
    ::testing::Values(EqualityCase{"Same", [](GPcl5eMembers&) {}, true},
                      EqualityCase{"SideCount", [](GPcl5eMembers& m) { m.sideCount = 4; }, true},
                      EqualityCase{"Resolution", [](GPcl5eMembers& m) { m.resolutionX = 300; }, true},
                      EqualityCase{"ColorMode", [](GPcl5eMembers& m) { m.colorMode = 0; }, false},
                      EqualityCase{"ColorCapability", [](GPcl5eMembers& m) { m.colorCapability = 1; }, false},
                      EqualityCase{"CurrentPattern", [](GPcl5eMembers& m) { m.currentPattern = 2; }, false},
                      EqualityCase{"CursorX", [](GPcl5eMembers& m) { m.cursorX = 10; }, false},
                      EqualityCase{"CursorY", [](GPcl5eMembers& m) { m.cursorY = -1; }, false}),
    [](const ::testing::TestParamInfo<EqualityCase>& info) { return info.param.name; });

TEST_F(Pcl5eTest, TwoDefaultGeneratorsSharingTheirStatesAreEqual) {
    GObjectPtr ha;
    GPcl5e& a = *held(ha, new GPcl5e);
    GObjectPtr hb;
    GPcl5e& b = *held(hb, new GPcl5e(a));
    EXPECT_TRUE(a.equals(b));
    // A generator of another id is another generator.
    GObjectPtr hc;
    // Begins as an equal copy, so the id set next is what separates the two.
    GPcl5e& c = *held(hc, new GPcl5e(a));
    c.setId(7);
    EXPECT_FALSE(a.equals(c));
}

TEST_F(Pcl5eTest, ACopyKeepsItsSourceButStartsItsWorkingObjectsAfresh) {
    GObjectPtr ha;
    GPcl5e& source = *held(ha, new GPcl5e("pcl", nullptr, configurationWithCapabilities({4}), 101));
    GPcl5eMembers& m = pcl::pcl5eMembers(source);
    m.sideCount = 3;
    m.currentPattern = 5;
    m.colorMode = 1;
    m.mediaTypeSent = RWCString("Glossy");
    // This value and the next two are set away from their defaults on purpose. The copy must show
    // -1, 0 and 0 again, which proves that they were started afresh and not carried over like
    // sideCount.
    m.rasterPresentationPending = 0;
    m.hpglFillSelected = 1;
    m.fontState.number = 1001;
    source.setCompositeDepth(2);
    // A latched failure travels with the copy.
    RecordingChannel channel;
    // The first write is to fail with status 12. The three bytes written below fit in the buffer,
    // so that write happens at the flush and the latch closes there.
    channel.failFrom(1, 12);
    source.setOutputChannel(&channel, 0);
    writeBytes(source, 3);
    source.flushStream();
    // The channel was declared after the handle and is destroyed before it, so the generator must
    // let go of it here. The kept status 12 outlives the detaching.
    source.setOutputChannel(nullptr, 0);
    ASSERT_EQ(source.writeStatus(), 12);

    GObjectPtr hb;
    GPcl5e& copy = *held(hb, new GPcl5e(source));
    EXPECT_TRUE(copy.equals(source));
    EXPECT_EQ(copy.id(), 101u);
    EXPECT_EQ(copy.compositeDepth(), 2);
    EXPECT_EQ(pcl::pcl5eMembers(copy).sideCount, 3);
    EXPECT_TRUE(pcl::pcl5eMembers(copy).mediaTypeSent == RWCString("Glossy"));
    EXPECT_EQ(pcl::pcl5eMembers(copy).rasterPresentationPending, -1);
    EXPECT_EQ(pcl::pcl5eMembers(copy).hpglFillSelected, 0);
    EXPECT_EQ(pcl::pcl5eMembers(copy).fontState.number, 0);
    EXPECT_EQ(copy.writeStatus(), 12);
    EXPECT_EQ(copy.outputUsable(), 0);
    // Bit 4 was the one set in the source's record. The copy has the flags that follow from it,
    // not the defaults.
    EXPECT_EQ(copy.capabilities().capCustomEdge, 1);
    EXPECT_EQ(copy.capabilities().capPixelPlacement, 0);

    ASSERT_NE(copy.stream(), nullptr);
    EXPECT_NE(copy.stream(), source.stream());
    // The stream must point back at the copy. With the source as sink, the copy's bytes would go
    // to the source's channel and failures would be latched on the wrong object.
    EXPECT_EQ(copy.stream()->sink, static_cast<GPclStreamSink*>(&copy));
    EXPECT_EQ(copy.expander().stream(), copy.stream());
    EXPECT_NE(copy.downloadList(), nullptr);
    EXPECT_NE(copy.downloadList(), source.downloadList());
    EXPECT_NE(copy.downloadIds(), nullptr);
    EXPECT_NE(copy.deviceFonts(), nullptr);

    GObjectPtr hc;
    GObject* viaCopy = source.copy();
    ASSERT_NE(viaCopy, nullptr);
    // copy() gives a raw pointer, which the handle takes over so that the object is released at
    // the end of the test.
    hc.assign(viaCopy);
    EXPECT_TRUE(viaCopy->equals(source));
    EXPECT_EQ(viaCopy->isA(), classid::GPcl5e);
}

TEST_F(Pcl5eTest, AssignmentActsOnlyWhenTheTwoDiffer) {
    GObjectPtr ha;
    GPcl5e& source = *held(ha, new GPcl5e);
    GObjectPtr hb;
    GPcl5e& target = *held(hb, new GPcl5e(source));
    // The two values differ in a member that equality ignores, which makes it visible whether the
    // assignment did anything.
    pcl::pcl5eMembers(target).sideCount = 9;
    pcl::pcl5eMembers(source).sideCount = 2;
    GPclStream* stream = target.stream();
    target = source;  // equal: nothing changes
    // Still 9 and not 2: a difference in sideCount alone does not make the generators unequal, so
    // assignment leaves it uncopied. Code that needs such a member transferred cannot rely on
    // assignment.
    EXPECT_EQ(pcl::pcl5eMembers(target).sideCount, 9);
    EXPECT_EQ(target.stream(), stream);

    // colorMode does count in equality, so this time the assignment goes ahead and takes sideCount
    // along with it.
    pcl::pcl5eMembers(source).colorMode = 0;
    target = source;
    EXPECT_EQ(pcl::pcl5eMembers(target).sideCount, 2);
    EXPECT_EQ(pcl::pcl5eMembers(target).colorMode, 0);
    EXPECT_TRUE(target.equals(source));
    ASSERT_NE(target.stream(), nullptr);
    // After a real assignment the target's stream must still have the target as its sink, not the
    // source.
    EXPECT_EQ(target.stream()->sink, static_cast<GPclStreamSink*>(&target));
    EXPECT_NE(target.downloadList(), nullptr);
}

// --- Stored form ---------------------------------------------------------------------------------

GObjectPtr sampleGenerator() {
    // Gives the stored members values that differ from the defaults, so a restore that skipped one
    // would be noticed.
    GObjectPtr holder(new GPcl5e("pcl", nullptr, configurationWithCapabilities({0}), 101));
    auto* g = static_cast<GPcl5e*>(holder.get());
    GPcl5eMembers& m = pcl::pcl5eMembers(*g);
    m.currentPattern = 4;
    m.resolutionX = 600;
    m.resolutionY = 1200;
    m.colorMode = 0;
    m.colorCapability = 1;
    m.sideCount = 7;  // not stored
    // Status 33 with output marked unusable, the state left by a failed write, set directly
    // without needing a channel.
    g->setWriteState(33, 0);
    return holder;
}

TEST_F(Pcl5eTest, TheGeneratorRoundTripsOnEveryCarrier) {
    GObjectPtr holder = sampleGenerator();
    auto* g = static_cast<GPcl5e*>(holder.get());
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = graphicstest::storeObject(c, g);
        // The carrier returns a general collectable, so it is cast to GObject for the handle and
        // then to GPcl5e for the checks.
        GObjectPtr restoredHolder(dynamic_cast<GObject*>(graphicstest::restoreObject(c, bytes)));
        auto* r = dynamic_cast<GPcl5e*>(restoredHolder.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id(), 101u);
        EXPECT_EQ(r->name(), RWCString("pcl"));
        EXPECT_EQ(pcl::pcl5eMembers(*r).currentPattern, 4);
        EXPECT_EQ(pcl::pcl5eMembers(*r).resolutionX, 600);
        EXPECT_EQ(pcl::pcl5eMembers(*r).resolutionY, 1200);
        EXPECT_EQ(pcl::pcl5eMembers(*r).colorMode, 0);
        EXPECT_EQ(pcl::pcl5eMembers(*r).colorCapability, 1);
        // The sample had 7, but the member is not stored, so the restored generator shows the
        // constructor's default.
        EXPECT_EQ(pcl::pcl5eMembers(*r).sideCount, -1);
        EXPECT_EQ(r->writeStatus(), 33);
        EXPECT_EQ(r->outputUsable(), 0);
        // The restored generator's working objects are its own.
        ASSERT_NE(r->stream(), nullptr);
        EXPECT_EQ(r->stream()->sink, static_cast<GPclStreamSink*>(r));
        EXPECT_NE(r->downloadList(), nullptr);
        EXPECT_NE(r->downloadIds(), nullptr);
        EXPECT_EQ(r->capabilities().capFontDownload, 1);
        // Stored again, its own part is the same. (The rest holds the merged
        // states that every rebuild makes anew, with new serial numbers.)
        if (c != Carrier::portable) {
            const Bytes again = graphicstest::storeObject(c, r);
            // The generator's own part comes last in the stored form, so the tails of the two
            // forms are compared.
            const auto own = static_cast<std::ptrdiff_t>(pcl::kGeneratorStoredSize);
            ASSERT_GT(again.size(), pcl::kGeneratorStoredSize);
            EXPECT_TRUE(std::equal(again.end() - own, again.end(), bytes.end() - own));
        }
        // And its copy equals it.
        GObjectPtr copyHolder(new GPcl5e(*r));
        EXPECT_TRUE(copyHolder->equals(*r));
    }
}

TEST_F(Pcl5eTest, TheStoredPartFollowsTheBaseByteForByte) {
    GObjectPtr holder = sampleGenerator();
    auto* g = static_cast<GPcl5e*>(holder.get());
    // The sink is declared outside the inner scope, so the output stream is gone before the bytes
    // are read.
    RWMemorySink sink;
    {
        RWbostream out(sink);
        g->saveGuts(out);
    }
    const Bytes all = sink.bytes();
    RWMemorySink baseSink;
    {
        RWbostream out(baseSink);
        // The qualified call bypasses the override and writes the base part alone, which gives the
        // length at which the generator's own part begins.
        g->GPdlPeripheral::saveGuts(out);
    }
    const Bytes base = baseSink.bytes();
    ASSERT_EQ(all.size(), base.size() + pcl::kGeneratorStoredSize);
    EXPECT_TRUE(std::equal(base.begin(), base.end(), all.begin()));
    const Bytes own(all.begin() + static_cast<std::ptrdiff_t>(base.size()), all.end());
    // Numbers are stored low byte first. The part opens with version 1 in four bytes, then pattern
    // 4 and status 33. Resolution 600 is 0x0258, stored as 58 02, and 1200 is 0x04B0, stored as B0
    // 04. The last four bytes hold colorCapability 1.
    const Bytes expected = {1, 0, 0, 0,    4, 0,       33, 0, 0,    0, 0, 0,  0x58, 0x02,
                            0xB0, 0x04,    0, 0, 0, 0, 1,  0, 0, 0};
    EXPECT_EQ(own, expected);
}

TEST_F(Pcl5eTest, TheStoreSizeIsTheBaseSizePlus24WhateverTheMembers) {
    GObjectPtr ha;
    GPcl5e& g = *held(ha, new GPcl5e);
    const uint32_t base = g.GPdlPeripheral::binaryStoreSize();
    EXPECT_EQ(g.binaryStoreSize(), base + 24);
    pcl::pcl5eMembers(g).colorMode = 0;
    // 300 does not fit in one byte, yet the size stays the same because the fields have a fixed
    // width.
    pcl::pcl5eMembers(g).currentPattern = 300;
    g.setWriteState(5, 0);
    EXPECT_EQ(g.binaryStoreSize(), base + 24);
}

TEST_F(Pcl5eTest, AnotherVersionRestoresTheBasePartAlone) {
    GObjectPtr holder = sampleGenerator();
    auto* g = static_cast<GPcl5e*>(holder.get());
    RWMemorySink sink;
    {
        RWbostream out(sink);
        g->saveGuts(out);
    }
    Bytes bytes = sink.bytes();
    // The version is the first field of the own part, so it lies exactly kGeneratorStoredSize
    // bytes before the end.
    const size_t versionAt = bytes.size() - pcl::kGeneratorStoredSize;
    // Changes the low byte, turning the stored version 1 into 2.
    bytes[versionAt] = 2;

    GObjectPtr th;
    GPcl5e& target = *held(th, new GPcl5e);
    pcl::pcl5eMembers(target).currentPattern = 9;  // kept: the own part is not read
    RWbistream in(bytes.data(), bytes.size());
    target.restoreGuts(in);
    // The base part is read before the version is looked at, so the name arrives although the rest
    // is refused.
    EXPECT_EQ(target.name(), RWCString("pcl"));
    EXPECT_EQ(pcl::pcl5eMembers(target).currentPattern, 9);
    EXPECT_EQ(pcl::pcl5eMembers(target).colorMode, 2);
    EXPECT_EQ(target.writeStatus(), 0);
    EXPECT_EQ(target.outputUsable(), 1);
    // The default constructor makes no download records, and a restore that stops at the version
    // does not add them.
    EXPECT_EQ(target.downloadList(), nullptr);
    EXPECT_EQ(target.downloadIds(), nullptr);
}

TEST_F(Pcl5eTest, TruncatedStoredFormsGiveNoObject) {
    GObjectPtr holder = sampleGenerator();
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = graphicstest::storeObject(c, holder.get());
        // The cuts fall near the start, in the middle, and twice close to the end. On a carrier
        // that ends with the 24 own bytes, the last two cut into that part after the base is
        // complete.
        for (size_t cut : {size_t{3}, bytes.size() / 2, bytes.size() - 10, bytes.size() - 1}) {
            const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            RWCollectable* restored = graphicstest::restoreObject(c, part);
            EXPECT_EQ(restored, nullptr) << "cut at " << cut;
            // Normally deletes a null pointer, which does nothing. It matters when the check above
            // fails and an object did come back.
            delete restored;
        }
    }
}

// --- Output latch through the handlers ------------------------------------------------------------

TEST_F(Pcl5eTest, AFailedWriteIsAnsweredOnceByTheNextHandler) {
    GObjectPtr ha;
    GPcl5e& g = *held(ha, new GPcl5e);
    RecordingChannel channel;
    EXPECT_EQ(channel.open(RWWString(u"t")), 0);  // the page start restarts the channel's document
    // The first write succeeds and the second fails with 21. The buffer size plus the failing
    // write number decide how many bytes must be written below.
    channel.failFrom(2, 21);
    g.setOutputChannel(&channel, 0);

    // One full buffer goes, the second write fails.
    writeBytes(g, 2 * pcl::kGeneratorStreamSize + 1);
    ASSERT_EQ(channel.calls(), 2u);
    EXPECT_EQ(g.outputUsable(), 0);

    GObjectPtr first(new GPageStart);
    // The page start has nothing wrong with it. It merely is the first handler to run after the
    // failure, so it reports 21 and is named as the failed command.
    GCommand* result = g.processCommand(static_cast<GCommand*>(first.get()));
    GObjectPtr resultHolder(result);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand*>(result)->errorCode(), 21);
    EXPECT_EQ(static_cast<GErrorCommand*>(result)->failedCommand(), first.get());

    // The handler after it answers 0, and nothing reaches the channel.
    GObjectPtr second(new GPageEnd);
    GCommand* next = g.processCommand(static_cast<GCommand*>(second.get()));
    GObjectPtr nextHolder(next);
    // A command handled with status 0 comes back as itself, so both handles count the same object.
    EXPECT_EQ(next, second.get());
    writeBytes(g, 3 * pcl::kGeneratorStreamSize);
    g.flushStream();
    EXPECT_EQ(channel.calls(), 2u);
    EXPECT_EQ(channel.bytes().size(), static_cast<size_t>(pcl::kGeneratorStreamSize));
    GPageEnd pageEnd;
    // Status 21 was already handed out, so the handler answers 0 even though the output stays
    // stopped. A 0 here does not mean that bytes were written.
    EXPECT_EQ(g.onPageEnd(pageEnd), 0);
    g.setOutputChannel(nullptr, 0);
}

TEST_F(Pcl5eTest, ResetMakesTheOutputUsableAgain) {
    GObjectPtr ha;
    GPcl5e& g = *held(ha, new GPcl5e);
    RecordingChannel channel;
    channel.failFrom(1, 8);
    g.setOutputChannel(&channel, 0);
    writeBytes(g, 1);
    // The single byte is sent now and fails with 8, which closes the latch that the reset has to
    // open again.
    g.flushStream();
    pcl::pcl5eMembers(g).sideCount = 4;
    pcl::pcl5eMembers(g).lastPaperId = 26;
    writeBytes(g, 10);  // buffered, dropped by the reset

    g.reset();
    EXPECT_EQ(g.writeStatus(), 0);
    EXPECT_EQ(g.outputUsable(), 1);
    EXPECT_EQ(pcl::pcl5eMembers(g).sideCount, -1);
    EXPECT_EQ(pcl::pcl5eMembers(g).lastPaperId, -1);
    // A fully free buffer shows that the ten bytes are gone. They must not turn up in front of the
    // next job's output.
    EXPECT_EQ(g.stream()->free, pcl::kGeneratorStreamSize);
    // This generator came from the default constructor, which makes no download records, so the
    // reset has created them.
    EXPECT_NE(g.downloadList(), nullptr);
    EXPECT_NE(g.downloadIds(), nullptr);
}

TEST_F(Pcl5eTest, ADocumentWritesThroughThePrintersChannel) {
    GObjectPtr ha;
    GPcl5e& g = *held(ha, new GPcl5e);
    RecordingChannel channel;
    GObjectPtr start(new GDocumentStart(RWWString(u"Doc"), RWWString(u"LPT1:"), nullptr));
    auto* documentStart = static_cast<GDocumentStart*>(start.get());
    // The channel travels with the command; the generator takes it over from there for the length
    // of the document.
    documentStart->setOutputChannel(&channel);

    EXPECT_EQ(g.onDocumentStart(*documentStart), 0);
    EXPECT_EQ(g.outputChannel(), &channel);
    // The generator uses the channel without owning it, so releasing it is not the generator's
    // job.
    EXPECT_EQ(g.ownsChannel(), 0);
    EXPECT_EQ(g.isInDocument(), 1);
    EXPECT_EQ(g.isDocumentStarted(), 1);

    GPageStart pageStart;
    EXPECT_EQ(g.onPageStart(pageStart), 0);
    EXPECT_EQ(g.isInPage(), 1);
    g.expander().setRegister('A', 1);
    // With register A at 1 this becomes ESC & l 1 O, the first five of the eleven closing bytes
    // checked below.
    g.expander().expand("#1B&l%fA%A0O");
    EXPECT_TRUE(channel.bytes().empty());  // buffered until the page ends
    GPageEnd pageEnd;
    EXPECT_EQ(g.onPageEnd(pageEnd), 0);
    // The job and page frame, the command written in the page, then the
    // page's copies and form feed.
    const std::vector<uint8_t>& bytes = channel.bytes();
    // Two bytes are checked at the front and eleven at the back. More than 12 bytes means at least
    // 13, so the two ranges exist and do not overlap.
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2), (std::vector<uint8_t>{0x1B, 'E'}));
    // Eleven bytes: five for the orientation command, five for one copy, and the form feed.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 11, bytes.end()),
              (std::vector<uint8_t>{0x1B, '&', 'l', '1', 'O', 0x1B, '&', 'l', '1', 'X', 0x0C}));

    GDocumentEnd documentEnd;
    EXPECT_EQ(g.onDocumentEnd(documentEnd), 0);
    EXPECT_EQ(g.isInDocument(), 0);
    EXPECT_EQ(g.isDocumentStarted(), 0);
    // The printer's channel is not kept past the document.
    EXPECT_EQ(g.outputChannel(), nullptr);
    writeBytes(g, 2);
    // Bytes flushed with no channel set count as a failure, which shows that the document's end
    // really dropped the channel.
    g.flushStream();
    EXPECT_EQ(g.takeWriteStatus(), pipeline::kNoChannelStatus);
}

TEST_F(Pcl5eTest, AJobAbortFlushesAndClearsTheJobFlags) {
    GObjectPtr ha;
    GPcl5e& g = *held(ha, new GPcl5e);
    RecordingChannel channel;
    GObjectPtr start(new GDocumentStart(RWWString(u"Doc"), RWWString(u"LPT1:"), nullptr));
    auto* documentStart = static_cast<GDocumentStart*>(start.get());
    documentStart->setOutputChannel(&channel);
    ASSERT_EQ(g.onDocumentStart(*documentStart), 0);
    // The job start's own commands are buffered too.
    const auto started = static_cast<size_t>(g.stream()->size - g.stream()->free);
    g.setCompositeDepth(3);
    writeBytes(g, 4);

    GJobAbort abort;
    EXPECT_EQ(g.onJobAbort(abort), 0);
    // The bytes already buffered go out, the job start's and the four written after it, and the
    // abort adds none of its own.
    EXPECT_EQ(channel.bytes().size(), started + 4u);
    EXPECT_EQ(g.isDocumentStarted(), 0);
    EXPECT_EQ(g.compositeDepth(), 0);
    EXPECT_EQ(g.jobState(), pipeline::kJobIdle);
    g.setOutputChannel(nullptr, 0);
}

TEST_F(Pcl5eTest, ContainsEscapeTable) {
    GObjectPtr ha;
    GPcl5e& g = *held(ha, new GPcl5e);
    struct Row {
        std::string data;
        int expected;
    };
    // The fourth string is split before E because E is a hex digit and would otherwise be read as
    // part of the \x escape. The fifth gives its length, as the zero byte would end it early, and
    // its escape byte must be found beyond that zero. 0x1A and 0x1C are the neighbours of 0x1B and
    // must not match.
    const Row rows[] = {{"", 0}, {"abc", 0}, {"\x1b", 1}, {"ab\x1b" "E", 1}, {std::string("a\0\x1b", 3), 1},
                        {"\x1a\x1c", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(g.containsEscape(RWCString(r.data.data(), r.data.size())), r.expected) << r.data.size();
}

// --- In the printer ------------------------------------------------------------------------------

TEST_F(Pcl5eTest, ThePrinterAdoptsACopyAsItsLanguageChild) {
    GObjectPtr ph(new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId));
    auto* printer = static_cast<GPrinter*>(ph.get());
    GObjectPtr gh(new GPcl5e("pcl", nullptr, configurationWithCapabilities({3}), pipeline::kLanguageChildId));
    auto* g = static_cast<GPcl5e*>(gh.get());
    // Set away from its default of 2, so that the adopted child can be seen to carry this
    // generator's state.
    pcl::pcl5eMembers(*g).colorMode = 1;

    EXPECT_EQ(g->accept(*printer), 0);
    auto* child = dynamic_cast<GPcl5e*>(printer->findById(pipeline::kLanguageChildId));
    ASSERT_NE(child, nullptr);
    // The printer holds a copy, so later changes to g do not reach the child; g has to be given
    // again.
    EXPECT_NE(child, g);
    EXPECT_EQ(printer->languageChild(), child);
    EXPECT_EQ(pcl::pcl5eMembers(*child).colorMode, 1);
    EXPECT_EQ(child->capabilities().capCustomSwap, 1);
    EXPECT_EQ(child->parentCount(), 1u);
    EXPECT_EQ(child->parentAt(0), printer);
    // The child shares the printer's merged states.
    EXPECT_EQ(child->currentState(), printer->currentState());

    // Given again, the generator replaces the child with a new copy.
    EXPECT_EQ(g->accept(*printer), 0);
    // Looked up afresh, since the second accept replaced the child and the earlier pointer must
    // not be relied on.
    auto* second = dynamic_cast<GPcl5e*>(printer->findById(pipeline::kLanguageChildId));
    ASSERT_NE(second, nullptr);
    // Still one child: the new copy takes the old one's place and is not added beside it.
    EXPECT_EQ(printer->childCount(), 1u);
    EXPECT_EQ(second->currentState(), printer->currentState());
}

TEST_F(Pcl5eTest, RebuildingMergesTheOwnStatesAndTellsTheParents) {
    GObjectPtr gh(new GPcl5e("pcl", nullptr, nullptr, 1));
    auto* g = static_cast<GPcl5e*>(gh.get());
    // The second argument is the attribute's id, by which it is looked up below. One attribute
    // goes into each local state, so the two can be told apart after the merge.
    g->localCurrentState()->insert(new GValueAttribute(3, 300));
    g->localDefaultState()->insert(new GValueAttribute(4, 301));
    g->rebuildStates(g);
    ASSERT_NE(g->currentState(), nullptr);
    EXPECT_EQ(g->currentState()->id(), pipeline::kPeripheralStateId);
    EXPECT_NE(g->currentState()->findById(300), nullptr);
    EXPECT_NE(g->defaultState()->findById(301), nullptr);
    // 301 was put into the default state alone, so finding it in the current state would mean that
    // the two merges had been mixed.
    EXPECT_EQ(g->currentState()->findById(301), nullptr);
}

}  // namespace
