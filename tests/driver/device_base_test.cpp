// The device base: job flags from the settings, the DEVMODE flags and the
// printer's capabilities; the first-sheet rule; copies; paper sizes and
// margins; forced fit to paper; job profiles; gray conversion; submission
// with errors and with buffered pass-through bytes.
//
// Most cases run on a device made from the PCL 5e model with the settings
// the settings half builds from the printer's defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/binary_data.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/framework_ids.h"
#include "framework/gray_conversion.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/persistent_composite.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/no_command.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/transform_attribute.h"
#include "pipeline/peripheral.h"
#include "support/printer_fixture.h"
#include "winnt/device_settings_nt.h"

namespace {

using namespace driver;

// --- Benches ---------------------------------------------------------------------------------

GAttributeComposite* settingsWith(std::initializer_list<uint32_t> groups) {
    // Builds a root with id 0 and one empty composite per group id, all on the heap. The groups
    // have to exist before a test calls setValue, since without them there is nowhere to store the
    // value.
    auto* root = new GAttributeComposite(0);
    for (uint32_t g : groups) root->insert(new GAttributeComposite(g));
    return root;
}

// A device with empty settings groups and no chain.
struct Bench {
    GDevice device;
    // Just these four groups are present, so tests that need the layout group or job profiles use
    // ModelBench.
    Bench() { device.setSettings(settingsWith({kDocumentGroup, kPageGroup, kJobGroup, platform::kDeviceGroup})); }
};

// A device made from the PCL 5e model, its settings built from the
// printer's defaults.
class ModelBench : public ::testing::Test {
protected:
    // Also called directly at the start of a row by tests that loop over a table. It replaces the
    // model and the settings, but the device object stays the same one throughout the test.
    void SetUp() override {
        // A case table starts each case afresh.
        framework::releaseObject(model.takeRoot());
        std::string error;
        ASSERT_TRUE(qvtest::buildModel(model, error)) << error;
        // removeById takes each part out of the model's tree, so the device receives it and the
        // model no longer holds it. The chain goes in before the settings, because the defaults
        // are built from the printer.
        device.setRootPeripheral(model.root->removeById(353));
        device.setFormMap(model.root->removeById(191));
        device.setOsTrayMap(model.root->removeById(84));
        device.setSourceMap(model.root->removeById(194));
        GDeviceSettingsNT half(device);
        device.setSettings(half.buildDefaultSettings());
        ASSERT_NE(device.settings(), nullptr);
        // Works out the flags that the getters answer from. A test that later changes a job
        // setting, a DEVMODE flag or a capability calls this again before it checks them.
        device.loadJobSettings();
    }

    void setString(uint32_t group, uint32_t id, const char* text) {
        // The group itself must exist, as its pointer is used unchecked. A failed ASSERT leaves
        // this helper but not the test that called it, so the test runs on with the failure
        // recorded.
        auto* s = dynamic_cast<GStringAttribute*>(device.settingsGroup(group)->findById(id));
        ASSERT_NE(s, nullptr) << id;
        s->setValue(text);
    }
    void setPrinterValue(uint32_t id, int16_t value) {
        // Writes to the configuration of the printer chain, not to the settings groups that
        // setString and setValue change.
        auto* v = dynamic_cast<GValueAttribute*>(device.printerConfiguration()->findById(id));
        ASSERT_NE(v, nullptr) << id;
        v->setValue(value);
    }
    GCapabilities* capability(uint32_t entry) { return device.capability(entry); }

    // The payload of a page start the device makes.
    GState* nextPage(GCommandPtr& hold) {
        // The state belongs to the command, so the caller's pointer must stay alive as long as the
        // result is used. Each call makes one more page start, which the device counts as the next
        // page.
        hold = GCommandPtr(device.createPageStart());
        return hold ? dynamic_cast<GState*>(hold->payload()) : nullptr;
    }

    qvmodel::BuiltModel model;
    GDevice device;
};

// Answers -999 for a null set, a missing id and an attribute of another type alike. An expected
// value of 0 therefore also proves that the attribute is there.
int16_t valueIn(GObject* set, uint32_t id) {
    auto* v = dynamic_cast<GValueAttribute*>(set ? set->findById(id) : nullptr);
    return v ? v->value() : int16_t{-999};
}

// --- Job set-up ------------------------------------------------------------------------------

TEST(DeviceBaseTest, JobSetUpReadsTheFlags) {
    // The surface color is not passed through as stored: 0 gives mode 1, 3 gives mode 2 and the
    // unknown 5 gives 0. A text or black flag of 2 is taken as 0, not as set.
    const struct { int text, black, raster, color; int wantText, wantBlack, wantRaster, wantColor; } cases[] = {
        {1, 1, 2, 0, 1, 1, 2, 1},
        {0, 0, 3, 3, 0, 0, 3, 2},
        {2, 2, 9, 5, 0, 0, 1, 0},  // out-of-range raster mode: vector
    };
    for (const auto& c : cases) {
        Bench b;
        b.device.setValue(kJobGroup, kAttrTextFlag, c.text);
        b.device.setValue(kJobGroup, kAttrTextInBlack, c.black);
        b.device.setValue(kJobGroup, kAttrRasterMode, c.raster);
        b.device.setValue(kJobGroup, kAttrSurfaceColor, c.color);
        // setValue changes just the stored settings; the getters below follow once this has run.
        b.device.loadJobSettings();
        EXPECT_EQ(b.device.textFlag(), c.wantText);
        EXPECT_EQ(b.device.printTextInBlack(), c.wantBlack);
        EXPECT_EQ(b.device.rasterMode(), c.wantRaster);
        EXPECT_EQ(b.device.surfaceColorMode(), c.wantColor);
    }
}

TEST(DeviceBaseTest, RasterDecisionPerMode) {
    // Mode 1 rasterises nothing, mode 2 everything but text, and mode 3 text as well.
    const struct { int mode, forText, want; } cases[] = {{1, 0, 0}, {1, 1, 0}, {2, 0, 1}, {2, 1, 0}, {3, 0, 1}, {3, 1, 1}};
    for (const auto& c : cases) {
        Bench b;
        b.device.setValue(kJobGroup, kAttrRasterMode, c.mode);
        b.device.loadJobSettings();
        EXPECT_EQ(b.device.rendersAsRaster(c.forText), c.want) << c.mode << "/" << c.forText;
    }
}

// The raster mode without a job request comes from the DEVMODE flags; two
// more flags force rasterising unless the printer claims the capability;
// the extended capabilities follow the clip capabilities and the mode.
TEST_F(ModelBench, RasterModeAndExtendedCapabilitiesFollowFlagsAndCapabilities) {
    // A mode in the job group wins over the DEVMODE request: with mode 1 the flag asking for
    // everything changes nothing, and with the mode removed the same flag gives 3. The forcing
    // flags are stronger still and lift modes 1 and 2 to 3, provided the printer lacks the
    // capability bits.
    const struct {
        const char* name;
        int16_t jobMode;       // -1: removed from the job group
        uint32_t flags;
        bool dropRasterBits;   // capability 136 without bits 1 and 2
        int wantMode, wantFull, wantBasic;
    } cases[] = {
        {"job asks vector", 1, kFlagRasterAll, false, 1, 1, 1},
        {"flags ask everything", -1, kFlagRasterAll, false, 3, 0, 0},
        {"flags ask graphics", -1, kFlagRasterGraphics, false, 2, 0, 0},
        {"no request", -1, 0, false, 1, 1, 1},
        {"forcing flag, printer capable", 1, kFlagForceRasterA, false, 1, 1, 1},
        {"forcing flag, printer not capable", 1, kFlagForceRasterA, true, 3, 0, 0},
        {"second forcing flag", 2, kFlagForceRasterB, true, 3, 0, 0},
        {"basic caps off by flag", 1, kFlagBasicExtCapsOff, false, 1, 1, 1},
    };
    for (const auto& c : cases) {
        // Rows remove an attribute or clear capability bits, so each needs a fresh model and fresh
        // settings.
        SetUp();
        // The attribute is taken out, not set to 0, because its absence is what makes the device
        // turn to the DEVMODE flags. The removed object is then ours to release.
        if (c.jobMode < 0)
            framework::releaseObject(device.settingsGroup(kJobGroup)->removeById(kAttrRasterMode));
        else
            device.setValue(kJobGroup, kAttrRasterMode, c.jobMode);
        if (c.dropRasterBits) {
            // Both bits are cleared, so the printer no longer claims what would keep the forcing
            // flags from acting.
            capability(kCapPrinterFeatures)->clearCapability(kCapBitPixelPlacement);
            capability(kCapPrinterFeatures)->clearCapability(kCapBitLogicalOps);
        }
        device.setDevModeFlags(c.flags);
        device.loadJobSettings();
        EXPECT_EQ(device.rasterMode(), c.wantMode) << c.name;
        // In every row the extended capabilities go with the mode reached in the end, not with the
        // one asked for: mode 1 keeps them, modes 2 and 3 turn them off.
        EXPECT_EQ(device.extCapsFull(), c.wantFull) << c.name;
        EXPECT_EQ(device.extCapsBasic(), c.wantBasic) << c.name;
        // These last four do not depend on the row; they show that neither flags nor raster mode
        // disturb what the chain says about the printer.
        EXPECT_EQ(device.pdlClassId(), classid::GPcl5e) << c.name;
        EXPECT_EQ(device.passThroughAllowed(), 1) << c.name;
        EXPECT_EQ(device.isPostScript(), 0) << c.name;
        EXPECT_EQ(device.trueTypeDownloadMode(), -1) << c.name;
    }
}

TEST_F(ModelBench, MonochromeSurfaceAndPassThroughFollowTheCapabilities) {
    // The model allows the 1-bit surface and pass-through.
    EXPECT_EQ(device.monochromeSurface(), 1);
    // The two bits sit in different capabilities and are checked together, each with its own flag.
    // Neither has an effect until the job settings are loaded again.
    capability(kCapSurface)->setCapability(kCapBitNoMonoVector);
    capability(kCapPassThrough)->setCapability(kCapBitNoPassThrough);
    device.loadJobSettings();
    EXPECT_EQ(device.monochromeSurface(), 0);
    EXPECT_EQ(device.passThroughAllowed(), 0);
    // Bit 4 refuses it only when rasterising.
    capability(kCapSurface)->clearCapability(kCapBitNoMonoVector);
    capability(kCapSurface)->setCapability(kCapBitNoMonoRaster);
    device.loadJobSettings();
    EXPECT_EQ(device.monochromeSurface(), 1);
    // The capability is the same as in the check before; just the raster mode differs, so it alone
    // turns the answer to 0.
    device.setValue(kJobGroup, kAttrRasterMode, kRasterAll);
    device.loadJobSettings();
    EXPECT_EQ(device.monochromeSurface(), 0);
}

// --- The first-sheet rule ----------------------------------------------------------------------

struct SheetCase {
    const char* name;
    int16_t duplex, booklet, perSide;  // perSide -1: 266 removed from group 329
    int16_t laterSheets;                // J.264
    int override_;                      // firstPageOverride
    std::vector<int> laterPages;        // pages (of 1..6) on the following sheets
};

TEST_F(ModelBench, FirstSheetRuleSwitchesTrayAndMediaTypeAfterTheFirstSheet) {
    // The first sheet holds the pages per side, times two for duplex: two up in duplex makes 2 x 2
    // = 4 pages, so page 5 is the first on a later sheet. A missing layout value counts as one
    // page per side. A booklet's first sheet counts as one page even in duplex. The last two rows
    // keep the first tray for the whole job.
    const SheetCase cases[] = {
        {"duplex", 1, 0, 1, 1, 0, {3, 4, 5, 6}},
        {"duplex two up", 1, 0, 2, 1, 0, {5, 6}},
        {"duplex without layout group value", 1, 0, -1, 1, 0, {3, 4, 5, 6}},
        {"simplex", 0, 0, 1, 1, 0, {2, 3, 4, 5, 6}},
        {"duplex booklet holds one page", 2, 1, 1, 1, 0, {2, 3, 4, 5, 6}},
        {"first page override", 0, 0, 1, 1, 1, {}},
        {"one tray for all", 1, 0, 1, 0, 0, {}},
    };
    for (const SheetCase& c : cases) {
        SetUp();
        device.setValue(kDocumentGroup, kAttrDuplex, c.duplex);
        device.setValue(kDocumentGroup, kAttrBooklet, c.booklet);
        if (c.perSide < 0)
            framework::releaseObject(device.settingsGroup(kLayoutGroup)->removeById(kAttrPagesPerSide));
        else
            device.setValue(kLayoutGroup, kAttrPagesPerSide, c.perSide);
        // Different trays here and different media types below, so every page shows by its values
        // which of the two sets it was given.
        device.setValue(kJobGroup, kAttrFirstTray, 1);
        device.setValue(kJobGroup, kAttrLaterTray, 2);
        device.setValue(kJobGroup, kAttrLaterSheetsDiffer, c.laterSheets);
        setString(kJobGroup, kAttrFirstMediaType, "Plain");
        setString(kJobGroup, kAttrLaterMediaType, "Bond");
        // Written in every row because the device outlives SetUp, and a 1 left from an earlier row
        // would keep the first tray in use.
        device.setFirstPageOverride(c.override_);
        // Made before the pages, as in a job. It is built but not submitted; the pointer releases
        // it at the end of the row.
        GCommandPtr start(device.createDocumentStart(u"doc", u"FILE:"));
        // No page number is passed in. The device has to count its page starts itself to know when
        // the first sheet is full.
        for (int page = 1; page <= 6; ++page) {
            GCommandPtr hold;
            GState* set = nextPage(hold);
            ASSERT_NE(set, nullptr);
            bool later = false;
            for (int p : c.laterPages) later = later || p == page;
            // The later tray arrives under the id of the first tray. Code that reads a page's set
            // therefore looks in one place and need not know which sheet the page is on.
            EXPECT_EQ(valueIn(set, kAttrFirstTray), later ? 2 : 1) << c.name << " page " << page;
            auto* media = dynamic_cast<GMedia*>(set->findById(kAttrPageMedia));
            ASSERT_NE(media, nullptr) << c.name;
            // The media type travels inside the media object, so the device must put the later
            // type there too and not just change the tray.
            EXPECT_EQ(media->mediaType(), RWCString(later ? "Bond" : "Plain")) << c.name << " page " << page;
            EXPECT_EQ(set->findById(kAttrPaperId), nullptr) << "the paper id gave way to the media";
            // Every page is placed at the media's imageable origin.
            auto* transform = dynamic_cast<GTransformAttribute*>(set->findByClass(classid::GTransformAttribute));
            ASSERT_NE(transform, nullptr);
            EXPECT_EQ(transform->offset().x, media->imageableOrigin().x());
            EXPECT_EQ(transform->offset().y, media->imageableOrigin().y());
        }
    }
}

TEST_F(ModelBench, TheDocumentSetCarriesTheFirstSheetsMediaAndNoTransform) {
    setString(kJobGroup, kAttrFirstMediaType, "Plain");
    // The pointer owns the set, and the media found in it is valid for as long as the set is.
    GObjectPtr set(device.buildDocumentState());
    ASSERT_TRUE(set);
    auto* media = dynamic_cast<GMedia*>(set->findById(kAttrPageMedia));
    ASSERT_NE(media, nullptr);
    // Nothing chose a paper, so this is the size in the printer's default settings.
    EXPECT_EQ(media->paperId(), kLetterPaperId);
    EXPECT_EQ(media->mediaType(), RWCString("Plain"));
    // The transform is made for each page; the document set must not bring one of its own.
    EXPECT_EQ(set->findByClass(classid::GTransformAttribute), nullptr);
    // valueIn gives -999 for a missing attribute, so this asks for the attribute to be there with
    // the value 0.
    EXPECT_EQ(valueIn(set.get(), kAttrChannelMode), 0);
    EXPECT_EQ(valueIn(set->findById(kAttrJobProfile), kAttrJobProfileKind), kDefaultJobProfileKind);
    // Job attributes that travel with the document.
    for (uint32_t id : kJobCopiesToDocument) EXPECT_NE(set->findById(id), nullptr) << id;
}

TEST_F(ModelBench, APaperIdWithoutMediaStaysInTheSet) {
    // An id the printer's pool does not have. With no media to take its place, the id is kept in
    // the set and is not dropped or replaced by a default size.
    device.setValue(kDocumentGroup, kAttrPaperId, 999);
    GCommandPtr hold;
    GState* set = nextPage(hold);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(valueIn(set, kAttrPaperId), 999);
    EXPECT_EQ(set->findById(kAttrPageMedia), nullptr);
}

// --- Copies ------------------------------------------------------------------------------------

TEST(DeviceBaseTest, CopiesGoToDocumentOrPages) {
    // The count goes to the document only if the device keeps documents and either collates itself
    // or was asked to collate. Otherwise the pages carry it. The other one is set to 1, so that 3
    // copies do not become 3 x 3.
    const struct { int keeps, collates, request; int wantDoc, wantPage; } cases[] = {
        {1, 0, 1, 3, 1},  // device keeps documents, collation asked: document copies
        {1, 1, 0, 3, 1},  // device collates itself
        {0, 1, 1, 1, 3},  // device cannot keep documents: page copies
        {1, 0, 0, 1, 3},
    };
    for (const auto& c : cases) {
        Bench b;
        b.device.setValue(platform::kDeviceGroup, kAttrDeviceKeepsDocument, c.keeps);
        b.device.setValue(platform::kDeviceGroup, kAttrDeviceCollates, c.collates);
        b.device.setValue(kJobGroup, kAttrCollateRequest, c.request);
        b.device.setValue(kJobGroup, kAttrCopies, 3);
        b.device.copyParameters();
        EXPECT_EQ(b.device.valueOf(kDocumentGroup, kAttrDocumentCopies, -1), c.wantDoc);
        EXPECT_EQ(b.device.valueOf(kPageGroup, kAttrPageCopies, -1), c.wantPage);
        // The count as requested is kept in the document group as well, whichever of the two
        // carries it.
        EXPECT_EQ(b.device.valueOf(kDocumentGroup, kAttrCopies, -1), 3);
    }
}

TEST(DeviceBaseTest, CopyCountIsBoundedByThePrintersRange) {
    // The range runs from 1 to 99. Below it -4 is raised to 1 and above it 120 is lowered to 99,
    // but a 0 goes through as it is.
    const struct { int16_t requested, granted; } cases[] = {{-4, 1}, {0, 0}, {5, 5}, {120, 99}};
    for (const auto& c : cases) {
        Bench b;
        auto* chain = new GPeripheral;
        chain->configuration()->insert(new GRangeAttribute(1, 99, 1, 1, 199));
        b.device.setRootPeripheral(chain);
        b.device.setValue(kJobGroup, kAttrCopies, 2);
        int16_t requested = c.requested, granted = -1;
        // The return value is the count that was set before, here 2; the count granted comes back
        // through the second argument.
        EXPECT_EQ(b.device.setCopyCount(requested, granted), 2);
        EXPECT_EQ(granted, c.granted) << c.requested;
        // What is stored is the granted count and not the requested one, so later readers cannot
        // see a number beyond the printer's range.
        EXPECT_EQ(b.device.valueOf(kJobGroup, kAttrCopies, -1), c.granted);
    }
}

// A later copy count replaces the earlier copy in the document group: the
// page end and the next document carry the new count.
TEST_F(ModelBench, ANewCopyCountReachesPagesAndDocument) {
    // Building once first matters: it leaves the old count in the document group, which the new
    // one then has to replace.
    GObjectPtr first(device.buildDocumentState());
    int16_t requested = 4, granted = 0;
    EXPECT_EQ(device.setCopyCount(requested, granted), 1);
    GObjectPtr second(device.buildDocumentState());
    EXPECT_EQ(valueIn(second.get(), kAttrCopies), 4);
    // With the default settings the pages carry the copies, so the document count is 1 and the 4
    // turns up in the page end below.
    EXPECT_EQ(valueIn(second.get(), kAttrDocumentCopies), 1);
    GCommandPtr end(device.createPageEnd());
    EXPECT_EQ(valueIn(end->payload(), kAttrPageCopies), 4);
}

// --- Paper sizes -------------------------------------------------------------------------------

TEST_F(ModelBench, PaperSizesComeFromThePoolTheUserSizeAndTheUserForms) {
    // Printer margins of 0.1 and 0.2 inch, unlike the pool's quarter inch.
    setPrinterValue(kAttrMarginX, 1000);
    // At 600 dots per inch, 1000 and 2000 come to 60 and 120 dots, the origins expected in the
    // table.
    setPrinterValue(kAttrMarginY, 2000);
    // Without this switch the printer's margins are ignored and the pool's quarter inch, 150 dots,
    // would be found in every row.
    device.setValue(kDocumentGroup, kAttrMarginsSwitch, 1);
    auto* forms = device.settings()->findById(platform::kUserForms);
    ASSERT_NE(forms, nullptr);
    // 101600 by 152400 micrometres is 4 by 6 inches, so 2400 by 3600 dots at 600 per inch. The
    // form is looked up by its own id, but the media made from it carries the user paper id
    // 0x4000.
    forms->insert(new GCustomMediaSize(16390, "Card", kMicrometreUnit, 101600, 152400));

    // A quarter turn either way swaps width with height and the x margin with the y margin; 180
    // degrees leaves both pairs as they were.
    const struct {
        int32_t paperId;
        int16_t orientation;
        bool found;
        int16_t wantPaperId;
        GShortPair size, origin;
    } cases[] = {
        {1, 0, true, 1, {5100, 6600}, {60, 120}},       // margins 501 / 502 applied
        {1, 90, true, 1, {6600, 5100}, {120, 60}},      // and swapped when turned
        {1, 270, true, 1, {6600, 5100}, {120, 60}},
        {1, 180, true, 1, {5100, 6600}, {60, 120}},
        {0x4000, 0, true, 0x4000, {5100, 6600}, {150, 150}},  // the user size keeps the pool's margins
        {16390, 0, true, 0x4000, {2400, 3600}, {60, 120}},
        {16391, 0, false, 0, {}, {}},                   // no such user form
        {999, 0, false, 0, {}, {}},                     // no such paper
    };
    for (const auto& c : cases) {
        // paperSize takes only the paper id, so the orientation has to be in the document group
        // before the call.
        device.setValue(kDocumentGroup, objectid::kOrientation, c.orientation);
        GObjectPtr hold(device.paperSize(c.paperId));
        auto* media = dynamic_cast<GMedia*>(hold.get());
        // A row that expects no media needs a null result, and the loop then moves on before the
        // pointer is used.
        ASSERT_EQ(media != nullptr, c.found) << c.paperId << "/" << c.orientation;
        if (!media) continue;
        EXPECT_EQ(media->paperId(), c.wantPaperId) << c.paperId;
        EXPECT_EQ(media->size(), c.size) << c.paperId << "/" << c.orientation;
        EXPECT_EQ(media->imageableOrigin(), c.origin) << c.paperId << "/" << c.orientation;
        // The margins are the same on opposite sides, so the printable size is the sheet less
        // twice the origin. For the first row that is 5100 - 120 = 4980 by 6600 - 240 = 6360.
        EXPECT_EQ(media->imageableSize(), GShortPair(static_cast<int16_t>(c.size.width() - 2 * c.origin.x()),
                                                     static_cast<int16_t>(c.size.height() - 2 * c.origin.y())));
    }
}

TEST_F(ModelBench, WithoutTheMarginsSwitchThePoolMediaIsTakenAsItIs) {
    setPrinterValue(kAttrMarginX, 1000);
    // A quarter inch at 300 dots per inch is 75. Had the printer's margin set above been applied,
    // the x origin would be 30 dots.
    GObjectPtr hold(device.imageableArea(23, 300, 300, 90));
    auto* media = dynamic_cast<GMedia*>(hold.get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->resolutionX(), 300);
    EXPECT_EQ(media->orientation(), 90);
    EXPECT_EQ(media->imageableOrigin(), GShortPair(75, 75));
}

TEST_F(ModelBench, SetMediaOrientationTurnsAMediaInPlace) {
    GObjectPtr hold(device.imageableArea(1, 600, 600, 0));
    auto* media = dynamic_cast<GMedia*>(hold.get());
    ASSERT_NE(media, nullptr);
    // An id no pool entry would bring along, so finding it after the turn shows that the object
    // kept its identity.
    media->setId(4711);
    device.setMediaOrientation(media, 90);
    EXPECT_EQ(media->orientation(), 90);
    EXPECT_EQ(media->size(), GShortPair(6600, 5100));
    EXPECT_EQ(media->id(), 4711u);
    // A paper the pool lacks is turned all the same, its margins with it.
    media->setPaperId(999);
    // Turns back from 90 to 0, so the sides swap again. The margins are 150 all round, which is
    // why the origin looks untouched.
    device.setMediaOrientation(media, 0);
    EXPECT_EQ(media->orientation(), 0);
    EXPECT_EQ(media->size(), GShortPair(5100, 6600));
    EXPECT_EQ(media->imageableOrigin(), GShortPair(150, 150));
}

// A medium turned as the printer measures a turned sheet, as the PCL 5e
// frame turns the sheet it prints: a medium with the printer's own margins
// takes those the printer has for the paper turned; margins of its own, a
// paper the pool lacks and a custom size turn with the paper. Each keeps
// its id, name and media type. Before, the medium was rebuilt from the
// pool's entry (margins of its own replaced by the printer's, the media
// type lost) and a paper the pool lacks or a custom size was left as it
// came, its sides across the turned page.
TEST_F(ModelBench, SetMediaOrientationTurnsAMediumAsThePrinterMeasuresIt) {
    constexpr int16_t kCard = 50;
    // Takes just the margins and works out the rest: the printable size is the sheet less the
    // margins on both sides, and the origin is the left and top margin. The id 4711, the name
    // "Card" and the type "Labels" are there to be found again after the turn.
    auto sheet = [](int16_t paperId, int16_t w, int16_t h, framework::MediaMargins m, int32_t orientation,
                    const char* type = "Labels") {
        return GMedia("Card", GShortPair(w, h),
                      GShortPair(static_cast<int16_t>(w - m.left - m.right), static_cast<int16_t>(h - m.top - m.bottom)),
                      GShortPair(static_cast<int16_t>(m.left), static_cast<int16_t>(m.top)), orientation, paperId, 600,
                      600, 4711, 0, nullptr, type);
    };
    // A card the printer keeps other margins for when it is turned.
    GMediaPool* pool = device.mediaPool();
    ASSERT_NE(pool, nullptr);
    // Two entries for one paper id, upright and turned. The turned margins are no swap of the
    // upright ones, so the result tells whether they were looked up or computed. The entries have
    // no media type, so "Labels" cannot come from the pool.
    pool->insert(new GMedia(sheet(kCard, 3000, 4000, {100, 150, 200, 250}, 0, nullptr)));
    pool->insert(new GMedia(sheet(kCard, 4000, 3000, {120, 140, 160, 180}, 90, nullptr)));
    // The first row has exactly the margins of the pool's upright entry and so takes those of the
    // turned entry. The second differs from the pool, and the third is not in it, so their margins
    // swap in pairs: {10, 20, 30, 40} becomes {20, 10, 40, 30}. The last has equal margins, and
    // the swapped size shows its turn.
    const struct {
        const char* what;
        GMedia media;
        GShortPair size;
        framework::MediaMargins margins;
    } rows[] = {
        {"the printer's own margins", sheet(kCard, 3000, 4000, {100, 150, 200, 250}, 0), {4000, 3000},
         {120, 140, 160, 180}},
        {"margins of its own", sheet(kCard, 3000, 4000, {10, 20, 30, 40}, 0), {4000, 3000}, {20, 10, 40, 30}},
        {"a paper the pool lacks", sheet(999, 3000, 4000, {100, 150, 200, 250}, 0), {4000, 3000},
         {150, 100, 250, 200}},
        {"a custom size", sheet(kUserPaperId, 3000, 4000, {150, 150, 150, 150}, 0), {4000, 3000},
         {150, 150, 150, 150}},
    };
    for (const auto& row : rows) {
        // A copy, because setMediaOrientation changes the object it is given and the row is still
        // needed for the comparison.
        GMedia media(row.media);
        device.setMediaOrientation(&media, 90);
        EXPECT_EQ(media.orientation(), 90) << row.what;
        EXPECT_EQ(media.size(), row.size) << row.what;
        EXPECT_EQ(media.margins(), row.margins) << row.what;
        EXPECT_EQ(media.paperId(), row.media.paperId()) << row.what;
        EXPECT_EQ(media.id(), 4711u) << row.what;
        EXPECT_EQ(media.name(), "Card") << row.what;
        EXPECT_EQ(media.mediaType(), "Labels") << row.what;
    }
}

// --- Forced fit to paper ------------------------------------------------------------------------

TEST_F(ModelBench, ForcedFitToPaperMapsAPaperThePrinterLacks) {
    // Paper 22 is replaced by 23 and 44 by 43; 99 has no such partner and ends at paper 1. Papers
    // 1 and 23 are in the pool, so nothing is forced for them although the setting is on.
    const struct { int16_t paper; bool forced; int16_t target; } cases[] = {
        {22, true, 23}, {44, true, 43}, {99, true, 1}, {1, false, 0}, {23, false, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        // Spooler forms 50..52 stand for papers the printer's pool lacks.
        auto* forms = dynamic_cast<GResourceMappingList*>(device.formMap());
        ASSERT_NE(forms, nullptr);
        // The mappings end in 22, 44 and 99, the papers the first three rows ask for. They go into
        // the map after SetUp, which replaces it for every row.
        forms->insertUnique(new GResourceMapping(50, 50, 22));
        forms->insertUnique(new GResourceMapping(51, 51, 44));
        forms->insertUnique(new GResourceMapping(52, 52, 99));
        device.setValue(platform::kDeviceGroup, setting::kForcedFitToPaper, 1);
        device.setValue(kDocumentGroup, kAttrPaperId, c.paper);
        // Four pages per side, 50 percent and text as text are all values a forced fit has to
        // undo, so a reset is visible below. The rows without forcing show that the text flag
        // otherwise stays 1.
        device.setValue(kDocumentGroup, kAttrPagesPerSide, 4);
        device.setValue(kDocumentGroup, kAttrScaling, 50);
        device.setValue(kJobGroup, kAttrTextFlag, 1);
        GObjectPtr set(device.buildDocumentState());
        ASSERT_TRUE(set);
        auto* target = dynamic_cast<GMedia*>(set->findById(kAttrFitMedia));
        if (!c.forced) {
            // The attribute must be in the set with the value 0; being absent would give -999 and
            // fail.
            EXPECT_EQ(valueIn(set.get(), kAttrFitToPaper), 0) << c.paper;
            EXPECT_EQ(target, nullptr) << c.paper;
            EXPECT_EQ(valueIn(set.get(), kAttrTextFlag), 1) << c.paper;
            continue;
        }
        EXPECT_EQ(valueIn(set.get(), kAttrFitToPaper), 1) << c.paper;
        EXPECT_EQ(valueIn(set.get(), kAttrFitCompanion), 1) << c.paper;
        ASSERT_NE(target, nullptr) << c.paper;
        EXPECT_EQ(target->paperId(), c.target) << c.paper;
        EXPECT_EQ(set->findById(kAttrFitPaper), nullptr) << "the paper id gave way to the media";
        // The forced fit takes the place of the other page layouts, so pages per side, scaling and
        // booklet are put back to their neutral values.
        EXPECT_EQ(valueIn(set.get(), kAttrPagesPerSide), 1) << c.paper;
        EXPECT_EQ(valueIn(set.get(), kAttrScaling), kNoScaling) << c.paper;
        EXPECT_EQ(valueIn(set.get(), kAttrBooklet), 0) << c.paper;
        // The model's capability 135 lacks bit 0: text goes as graphics.
        EXPECT_EQ(valueIn(set.get(), kAttrTextFlag), 0) << c.paper;
    }
}

TEST_F(ModelBench, BookletPaperBecomesAMediaOrTheBookletIsSwitchedOff) {
    device.setValue(kDocumentGroup, kAttrBooklet, 1);
    // The pool has paper 23 but not 999, which is used for the second build.
    device.setValue(kDocumentGroup, kAttrBookletPaper, 23);
    GObjectPtr set(device.buildDocumentState());
    auto* booklet = dynamic_cast<GMedia*>(set->findById(kAttrBookletMedia));
    ASSERT_NE(booklet, nullptr);
    EXPECT_EQ(booklet->paperId(), 23);
    // Just the paper changes; the booklet is still asked for in the settings. With no media for it
    // the set carries no booklet at all, not one without a paper.
    device.setValue(kDocumentGroup, kAttrBookletPaper, 999);
    GObjectPtr off(device.buildDocumentState());
    EXPECT_EQ(off->findById(kAttrBookletMedia), nullptr);
    EXPECT_EQ(valueIn(off.get(), kAttrBooklet), 0);
}

// --- Job profiles ------------------------------------------------------------------------------

TEST_F(ModelBench, ANamedJobProfileIsCollectedOnlyWhenFullySelected) {
    auto* list = device.settingsGroup(platform::kJobProfilesGroup)->findById(platform::kJobProfileList);
    ASSERT_NE(list, nullptr);
    // Two entries that differ in name and in attribute 500: Home holds 1 and Office holds 2. The
    // value found later tells which entry was collected.
    for (const char* name : {"Home", "Office"}) {
        auto* entry = new GAttributeComposite(0);
        entry->insert(new GStringAttribute(name, kAttrProfileEntryName));
        entry->insert(new GValueAttribute(name[0] == 'O' ? 2 : 1, 500));
        list->insert(entry);
    }
    auto* selection = device.settingsGroup(kJobGroup)->findById(kAttrJobProfile);
    ASSERT_NE(selection, nullptr);
    // The selection holds the attribute after the insert. The plain pointer is kept so that each
    // row can rewrite the name.
    auto* name = new GStringAttribute("Office", kAttrJobProfileName);
    selection->insert(name);
    // A profile is collected with mode 1, type 0 and a name that is in the list. Each row after
    // the first breaks one of these, and a want500 of -1 stands for nothing collected.
    const struct { const char* name; int16_t mode, type; const char* text; int want500; } cases[] = {
        {"selected", 1, 0, "Office", 2},
        {"mode none", 2, 0, "Office", -1},
        {"other kind", 1, 1, "Office", -1},
        {"empty name", 1, 0, "", -1},
        {"unknown name", 1, 0, "Garage", -1},
    };
    for (const auto& c : cases) {
        // The casts are unchecked: they rely on the default settings having both attributes in the
        // selection.
        static_cast<GValueAttribute*>(selection->findById(kAttrJobProfileKind))->setValue(c.mode);
        static_cast<GValueAttribute*>(selection->findById(kAttrJobProfileType))->setValue(c.type);
        name->setValue(c.text);
        GObjectPtr collected(device.collectJobSettings());
        EXPECT_EQ(collected.get() != nullptr, c.want500 >= 0) << c.name;
        // Unlike collectJobSettings, this gives a profile in every row, falling back to the
        // default kind when none was collected. The fallback must not hold anything from the list.
        GObjectPtr profile(device.jobSettings());
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->id(), kAttrJobProfile);
        if (c.want500 < 0) {
            EXPECT_EQ(valueIn(profile.get(), kAttrJobProfileKind), kDefaultJobProfileKind) << c.name;
            EXPECT_EQ(profile->findById(500), nullptr);
            continue;
        }
        // The result joins the entry's own attributes with the kind and type of the selection.
        EXPECT_EQ(valueIn(profile.get(), 500), c.want500) << c.name;
        EXPECT_EQ(valueIn(profile.get(), kAttrJobProfileKind), c.mode);
        EXPECT_EQ(valueIn(profile.get(), kAttrJobProfileType), c.type);
    }
}

// --- Gray conversion ---------------------------------------------------------------------------

TEST(DeviceBaseTest, GrayConversionFollowsTheModeAndTheChainsData) {
    static const uint8_t weights[] = {8, 100, 100, 56};
    // The contents do not matter, since the test compares which conversion function is chosen and
    // never runs one.
    static uint8_t tables[kGrayTablesSize] = {};
    // Mode 2 needs the weights and mode 1 the tables. If the data is missing or the mode unknown,
    // the default conversion is used and nothing fails.
    const struct { const char* name; bool haveWeights, haveTables; int mode; GrayConversion want; } cases[] = {
        {"weights", true, true, 2, weightedGray},
        {"tables", true, true, 1, tableGray},
        {"default", true, true, 0, defaultGray},
        {"unknown mode", true, true, 7, defaultGray},
        {"weights missing", false, true, 2, defaultGray},
        {"tables missing", true, false, 1, defaultGray},
    };
    for (const auto& c : cases) {
        Bench b;
        auto* chain = new GPeripheral;
        // Blobs are no settings attributes: the group is a plain list.
        auto* group = new MPersistentComposite(kGrayGroup);
        if (c.haveWeights) group->insert(new GBinaryData(weights, sizeof weights, false, kAttrGrayWeights));
        if (c.haveTables) group->insert(new GBinaryData(tables, sizeof tables, false, kAttrGrayTables));
        chain->configuration()->insert(group);
        b.device.setRootPeripheral(chain);
        b.device.selectGrayConversion(c.mode);
        EXPECT_EQ(b.device.grayConversion(), c.want) << c.name;
        // The document set asks for the tables with job mode 22 only.
        b.device.setValue(kJobGroup, kAttrDitherKeyA, 22);
        GObjectPtr set(b.device.buildDocumentState());
        // Building the set chooses again and drops the choice made above: the row that had the
        // weights ends with the tables. Only the row without tables falls back to the default.
        EXPECT_EQ(b.device.grayConversion(), c.haveTables ? tableGray : defaultGray) << c.name;
        EXPECT_EQ(valueIn(set.get(), kAttrDitherKeyA), 22);
    }
    // The reset takes no device, so the choice is not tied to the benches above and has to be put
    // back before other tests run.
    resetGrayConversion();
}

// --- Submission --------------------------------------------------------------------------------

// A chain root that logs what reaches it and fails the classes it is told.
class RecordingRoot : public GPeripheral {
public:
    // Logs the class id, with ":" and the bytes for a pass-through command, then answers with the
    // same command to say it was handled. For the class told to fail it answers with an error
    // command instead.
    GCommand* processCommand(GCommand* cmd) override {
        if (!cmd) return nullptr;
        std::string entry = std::to_string(cmd->isA());
        if (auto* raw = dynamic_cast<GPassThroughCommand*>(cmd)) {
            // Built with the length, so that raw data with zero bytes is logged whole.
            entry += ":" + std::string(reinterpret_cast<const char*>(raw->data()), raw->length());
            flags.push_back(valueIn(raw->payload(), kAttrPassThroughFlag));
        }
        log.push_back(entry);
        if (cmd->isA() == failClass) {
            // Keeps the command alive until the error has been made from it, and lets go of it on
            // return.
            GCommandPtr hold(cmd);
            return new GErrorCommand(failCode, cmd);
        }
        return cmd;
    }
    std::vector<std::string> log;
    std::vector<int> flags;  // 601 of each pass-through command's payload (-999: none)
    RWCollectableId failClass = 0;
    uint16_t failCode = 0;
};

// Writes an entry the way RecordingRoot does, so the two have to change together. Empty bytes give
// the bare id.
std::string logged(RWCollectableId id, const std::string& bytes = "") {
    return std::to_string(id) + (bytes.empty() ? "" : ":" + bytes);
}

TEST(DeviceBaseTest, AnErrorFromTheChainAbortsTheJob) {
    // A code of 0 would read as success to the caller, so an error that carries it is reported as
    // kWrongOrder.
    const struct { uint16_t code, want; } cases[] = {{77, 77}, {0, status::kWrongOrder}};
    for (const auto& c : cases) {
        Bench b;
        auto* root = new RecordingRoot;
        root->failClass = classid::GDocumentEnd;
        root->failCode = c.code;
        b.device.setRootPeripheral(root);
        EXPECT_EQ(b.device.submit(b.device.createDocumentEnd()), c.want);
        EXPECT_EQ(b.device.state(), kDeviceAborted);
        // The abort follows the failed command down the same chain. It is of another class, so the
        // root takes it, and the log shows that it is sent once.
        EXPECT_EQ(root->log, (std::vector<std::string>{logged(classid::GDocumentEnd), logged(classid::GJobAbort)}));
    }
}

TEST(DeviceBaseTest, DocumentStartWithoutPendingDocumentAborts) {
    Bench b;
    // The device has no pending document here, so there is nothing to start; the call reports this
    // by its status and by the state.
    EXPECT_EQ(b.device.submitDocumentStart(), status::kAborted);
    EXPECT_EQ(b.device.state(), kDeviceAborted);
}

TEST(DeviceBaseTest, SubmitWithoutChainFailsCleanly) {
    Bench b;
    // Without a chain the answer is kDeviceGone, which differs from the kAborted of a missing
    // document, but the device ends in the same state.
    EXPECT_EQ(b.device.submit(b.device.createDocumentEnd()), status::kDeviceGone);
    EXPECT_EQ(b.device.state(), kDeviceAborted);
}

TEST(DeviceBaseTest, MissingSettingsLeaveTheDefaults) {
    // A bare device and not a Bench: it has no settings root at all, so every group lookup comes
    // back empty.
    GDevice device;
    EXPECT_EQ(device.valueOf(kJobGroup, kAttrCopies, 7), 7);
    // The 0 says that nothing was stored; no group is created on the way.
    EXPECT_EQ(device.setValue(kJobGroup, kAttrCopies, 2), 0);
    device.loadJobSettings();
    EXPECT_EQ(device.rasterMode(), kRasterNone);
    device.copyParameters();  // nothing to write into; no crash
    // The document set and the page start are still made without settings. A paper size is not, as
    // it needs the printer's data.
    GObjectPtr set(device.buildDocumentState());
    EXPECT_TRUE(set);
    EXPECT_EQ(device.paperSize(1), nullptr);
    GCommandPtr page(device.createPageStart());
    EXPECT_TRUE(page);
}

// A writer that buffers bytes and hands them back to the device as one
// pending pass-through block when flushed.
class BufferingWriter : public GPassThroughWriter {
public:
    uint16_t kind() const override { return classid::GPassThroughCommand; }
    void attach(GPassThroughPort* port, GDevice* device) override {
        port_ = port;
        device_ = device;
    }
    uint16_t write(const uint8_t* data, uint32_t length, uint16_t, int) override {
        // Only collects. Nothing reaches the chain until the device flushes the port.
        buffer.append(reinterpret_cast<const char*>(data), length);
        return 0;
    }
    uint16_t flush() override {
        ++flushes;
        // Checked before the buffer, so a flush can be made to fail even when nothing is waiting.
        if (failWith) return failWith;
        if (buffer.empty()) return 0;
        // The bytes move to held and the buffer is emptied before the device is called. A flush
        // that came in while the block is on its way would find nothing to send, and the pointer
        // handed over stays good because held is left alone until the next flush with data.
        held = buffer;
        buffer.clear();
        return device_->createPassThrough(reinterpret_cast<const uint8_t*>(held.data()),
                                          static_cast<uint32_t>(held.size()), classid::GPcl5e, 0, 1, 0);
    }
    std::string buffer, held;
    int flushes = 0;
    uint16_t failWith = 0;

private:
    GPassThroughPort* port_ = nullptr;
    GDevice* device_ = nullptr;
};

TEST(DeviceBaseTest, BufferedRawBytesGoDownBeforeTheNextCommandAndOnlyOnce) {
    Bench b;
    auto* root = new RecordingRoot;
    b.device.setRootPeripheral(root);
    auto* writer = new BufferingWriter;
    GPassThroughPort& port = b.device.passThroughPort();
    // The answer 2 means that the port needs a new writer, which the caller then attaches. It is 1
    // further down, where a writer of the right kind is already in place.
    EXPECT_EQ(port.ensureWriter(classid::GPassThroughCommand), 2);
    // The port takes over the writer. The plain pointer is good for looking into it until the port
    // replaces it.
    port.attach(writer, &b.device);
    EXPECT_EQ(port.ensureWriter(classid::GPassThroughCommand), 1);
    EXPECT_EQ(port.writerOfKind(classid::GPassThroughCommand), writer);
    EXPECT_EQ(port.writerOfKind(1), nullptr);
    const uint8_t raw[] = {'a', 'b', 'c'};
    port.write(raw, 3, classid::GPcl5e, 0);

    // The command is sent with "abc" still waiting. The raw bytes must go down first, or the
    // printer would get the two in the wrong order.
    EXPECT_EQ(b.device.submit(new GNoCommand(0)), 0);
    EXPECT_EQ(root->log, (std::vector<std::string>{logged(classid::GPassThroughCommand, "abc"),
                                                   logged(classid::GNoCommand)}));
    // The block's own submission did not flush again; nothing is pending.
    EXPECT_EQ(writer->flushes, 1);
    EXPECT_EQ(port.hasPending(), 0);

    // A failing flush stops the command before the chain.
    writer->failWith = 5;
    root->log.clear();
    // The flush's own code comes back, and the command never reaches the root. Sending it anyway
    // would put it ahead of bytes that were written before it.
    EXPECT_EQ(b.device.submit(new GNoCommand(0)), 5);
    EXPECT_TRUE(root->log.empty());

    // Another kind of writer is flushed and replaced.
    writer->failWith = 0;
    port.write(raw, 1, classid::GPcl5e, 0);
    // Asking for kind 1 flushes the old writer, so its "a" is not lost, and then drops it. The
    // writer pointer is not used after this.
    EXPECT_EQ(port.ensureWriter(1), 2);
    EXPECT_EQ(root->log, (std::vector<std::string>{logged(classid::GPassThroughCommand, "a")}));
    EXPECT_EQ(port.writerOfKind(classid::GPassThroughCommand), nullptr);
}

TEST(DeviceBaseTest, PassThroughCommandsCarryTheFlagBundleWhenAsked) {
    Bench b;
    auto* root = new RecordingRoot;
    b.device.setRootPeripheral(root);
    const uint8_t raw[] = {'x'};
    // The first call asks for the flag and its payload carries 1. The second does not, and the
    // -999 in the log of flags says that no such attribute came with it.
    EXPECT_EQ(b.device.createPassThrough(raw, 1, classid::GPcl5e, 1, 0, 0), 0);
    EXPECT_EQ(b.device.createPassThrough(raw, 1, classid::GPcl5e, 0, 0, 0), 0);
    EXPECT_EQ(root->flags, (std::vector<int>{1, -999}));
    // More than a command holds goes in pieces, in order.
    std::string big(70000, 'y');
    // Marks the start, so the first log entry shows that the pieces were not swapped.
    big[0] = 'z';
    root->log.clear();
    EXPECT_EQ(b.device.createPassThrough(reinterpret_cast<const uint8_t*>(big.data()),
                                         static_cast<uint32_t>(big.size()), classid::GPcl5e, 0, 0, 0), 0);
    ASSERT_EQ(root->log.size(), 2u);
    // 70000 bytes are sent as 65535 and 4465.
    EXPECT_EQ(root->log[0], logged(classid::GPassThroughCommand, big.substr(0, 65535)));
    EXPECT_EQ(root->log[1], logged(classid::GPassThroughCommand, big.substr(65535)));
}

TEST(DeviceBaseTest, TheNoCommandIsSentOnlyWhileThePageIsNotScaled) {
    Bench b;
    auto* root = new RecordingRoot;
    b.device.setRootPeripheral(root);
    EXPECT_EQ(b.device.submitNoCommand(), 0);
    EXPECT_TRUE(root->log.empty()) << "no 1-bit surface: nothing to ask";
    b.device.setMonochromeSurface(1);
    EXPECT_EQ(b.device.submitNoCommand(), 0);
    EXPECT_EQ(root->log, (std::vector<std::string>{logged(classid::GNoCommand)}));
    root->log.clear();
    GCommandPtr page(b.device.createPageStart());  // computes this page's factors
    // Between the page start and the page end nothing goes down, though the factors are (1, 1).
    // The call still answers 0, so sending nothing is no error.
    EXPECT_EQ(b.device.submitNoCommand(), 0);
    EXPECT_TRUE(root->log.empty());
    EXPECT_EQ(b.device.pageScaled(), 0) << "(1, 1) is no scaling";
    // Making the page end is enough to let the command through again; neither page command is
    // submitted in this test.
    GCommandPtr end(b.device.createPageEnd());
    EXPECT_EQ(b.device.submitNoCommand(), 0);
    EXPECT_EQ(root->log.size(), 1u);
}

}  // namespace
