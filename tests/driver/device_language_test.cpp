// What the job set-up takes from the kind of page-language generator: the
// TrueType download mode and the printer's own page layout of a PostScript
// chain, the PostScript-only job attributes of the document set, and the
// pass-through path that skips the page start; plus the reset of a kept
// device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "graphics/state.h"
#include "pipeline/pdl_peripheral.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"

namespace {

using namespace driver;

// A page-language generator that says it is the PostScript one and logs
// what reaches it.
class FakePostScript : public GPdlPeripheral {
public:
    // The id kLanguageChildId marks this as the generator under a printer; SetUp inserts it into a
    // GPrinter and then checks that the device finds it.
    FakePostScript() : GPdlPeripheral("PS", nullptr, nullptr, pipeline::kLanguageChildId) {}
    RWCollectableId isA() const override { return classid::GPostScript; }
    // Answers yes for GPostScript as well as for the base's own classes, so a class test by isA or
    // by isKindOf gives the same answer.
    bool isKindOf(RWCollectableId id) const override {
        return id == classid::GPostScript || GPdlPeripheral::isKindOf(id);
    }
};

// A chain root that logs the classes of the commands it gets.
class LoggingRoot : public GPeripheralComposite {
public:
    LoggingRoot() : GPeripheralComposite("root", nullptr, nullptr, 353) {}
    // Hands the command straight back without calling the base, so the log holds exactly what the
    // device submitted, in order. A null command leaves no entry.
    GCommand* processCommand(GCommand* cmd) override {
        if (cmd) log.push_back(cmd->isA());
        return cmd;
    }
    std::vector<RWCollectableId> log;
};

class PostScriptDevice : public GDevice {
public:
    // Sets the pending flag directly, so a test can have a page start waiting without submitting
    // one.
    void startPage() { pageStartPending_ = 1; }
};

class LanguageTest : public ::testing::Test {
protected:
    // Runs before each test, and the table-driven tests call it again for each row to get empty
    // settings groups and a new chain. The device object stays the same between rows, so a row
    // must set every device value it depends on, as the layout test does with its flags.
    void SetUp() override {
        auto* root = new GAttributeComposite(0);
        for (uint32_t g : {kDocumentGroup, kPageGroup, kJobGroup, platform::kDeviceGroup, kLayoutGroup})
            root->insert(new GAttributeComposite(g));
        device.setSettings(root);
        chain = new LoggingRoot;
        auto* printer = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
        printer->insert(new FakePostScript);
        chain->insert(printer);
        device.setRootPeripheral(chain);
        ASSERT_NE(device.pageLanguagePeripheral(), nullptr);
    }
    void remove(uint32_t group, uint32_t id) {
        framework::releaseObject(device.settingsGroup(group)->removeById(id));
    }

    PostScriptDevice device;
    // Points at the root handed to the device, kept only to read its log; each SetUp replaces it.
    LoggingRoot* chain = nullptr;
};

TEST_F(LanguageTest, TrueTypeDownloadFollowsTheJobAndThePrinter) {
    const struct {
        const char* name;
        int16_t mode, option, printerDefault;  // -1: not set
        int wantMode, wantOption, wantText;
    } cases[] = {
        {"no mode asked", -1, -1, 0, -1, 0, 1},
        {"0 without printer default", 0, -1, 0, 0, 0, 0},
        {"0 with printer default", 0, -1, 1, 1, 0, 0},
        {"1 sets the text flag", 1, 2, 0, 1, 2, 1},
        {"2", 2, 1, 0, 2, 1, 0},
        {"option out of range", 2, 5, 0, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        // Starting from 1 tells the outcomes apart: with no mode asked the flag stays 1, while
        // modes 0 and 2 clear it. It follows the mode the job asked for, not the resulting one:
        // mode 0 with printer default 1 ends as mode 1 but text flag 0.
        device.setValue(kJobGroup, kAttrTextFlag, 1);
        if (c.mode >= 0) device.setValue(kJobGroup, kAttrTrueTypeMode, c.mode);
        // An option of 5 is out of range and loads as 0, the same as when none is set, while 1 and
        // 2 are kept.
        if (c.option >= 0) device.setValue(kJobGroup, kAttrTrueTypeOption, c.option);
        device.printerConfiguration()->insert(new GValueAttribute(c.printerDefault, 958));
        device.loadJobSettings();
        EXPECT_EQ(device.isPostScript(), 1);
        EXPECT_EQ(device.pdlClassId(), classid::GPostScript);
        EXPECT_EQ(device.trueTypeDownloadMode(), c.wantMode) << c.name;
        EXPECT_EQ(device.trueTypeDownloadOption(), c.wantOption) << c.name;
        EXPECT_EQ(device.textFlag(), c.wantText) << c.name;
    }
}

TEST_F(LanguageTest, ThePrinterLaysOutPagesUnderItsFlag) {
    // The flag is needed together with a booklet or more than one page per side: booklet 1 with 2
    // per side gives 0 without the flag, and the flag alone with 0 and 0 also gives 0.
    const struct { uint32_t flags; int16_t booklet, perSide; int want; } cases[] = {
        {0, 1, 2, 0}, {kFlagPrinterLayout, 1, 0, 1}, {kFlagPrinterLayout, 0, 2, 1}, {kFlagPrinterLayout, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        device.setValue(kDocumentGroup, kAttrBooklet, c.booklet);
        device.setValue(kLayoutGroup, kAttrPagesPerSide, c.perSide);
        device.setDevModeFlags(c.flags);
        device.loadJobSettings();
        EXPECT_EQ(device.printerDoesPageLayout(), c.want) << c.flags << "/" << c.booklet << "/" << c.perSide;
    }
    // Laid out by the printer, a booklet gets no booklet media.
    SetUp();
    device.setValue(kDocumentGroup, kAttrBooklet, 1);
    device.setDevModeFlags(kFlagPrinterLayout);
    device.loadJobSettings();
    // The pointer holds the built set for the rest of the test, so the attribute found in it stays
    // valid.
    GObjectPtr set(device.buildDocumentState());
    auto* booklet = dynamic_cast<GValueAttribute*>(set->findById(kAttrBooklet));
    // The attribute must still be present with value 0; leaving it out of the set would fail here.
    ASSERT_NE(booklet, nullptr);
    EXPECT_EQ(booklet->value(), 0);
}

TEST_F(LanguageTest, PostScriptJobAttributesTravelWithTheDocument) {
    // The same id list drives the setting and the check, so an id added to it is covered too. Only
    // presence is tested, not the value.
    for (uint32_t id : kPostScriptJobToDocument) device.setValue(kJobGroup, id, 1);
    device.loadJobSettings();
    GObjectPtr set(device.buildDocumentState());
    for (uint32_t id : kPostScriptJobToDocument) EXPECT_NE(set->findById(id), nullptr) << id;
}

TEST_F(LanguageTest, RawPostScriptSkipsThePendingPageStartUnlessDirect) {
    device.loadJobSettings();
    device.startPage();
    const uint8_t raw[] = {'%', '!'};
    EXPECT_EQ(device.createPassThrough(raw, 2, classid::GPostScript, 0, 0, 0), 0);
    // The page start is skipped but not used up: it is still pending for the second call, whose
    // last argument of 1 sends it ahead of the data.
    EXPECT_EQ(chain->log, (std::vector<RWCollectableId>{classid::GPassThroughCommand}));
    // Emptied so that the next check sees the second call's commands alone.
    chain->log.clear();
    EXPECT_EQ(device.createPassThrough(raw, 2, classid::GPostScript, 0, 0, 1), 0);
    EXPECT_EQ(chain->log, (std::vector<RWCollectableId>{classid::GPageStart, classid::GPassThroughCommand}));
}

TEST_F(LanguageTest, ResetClearsTheJobAndResetsAMarkedChain) {
    // Each of these four values is moved off its cleared state first, so the zeros read after the
    // reset come from the reset itself.
    device.setAborted();
    device.setFirstPageOverride(1);
    device.setResetChainMark(1);
    device.setMonochromeSurface(1);
    device.reset(nullptr);
    EXPECT_EQ(device.isAborted(), 0);
    EXPECT_EQ(device.firstPageOverride(), 0);
    EXPECT_EQ(device.resetChainMark(), 0);
    EXPECT_EQ(device.monochromeSurface(), 0);
    EXPECT_EQ(device.documentStartPending(), 0);
    EXPECT_TRUE(device.documentName().isNull());
}

}  // namespace
