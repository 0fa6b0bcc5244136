// The settings half of the Windows device over a printer made from the PCL
// 5e model: default settings from the printer's template and default state
// (with the base profile), the stored groups, the spooler's forms as user
// forms and as media, and what an unreadable form list gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "engine/testing.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"
#include "platform/os_factory.h"
#include "support/printer_fixture.h"
#include "winnt/device_settings_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_device_settings_nt_test {

namespace {

using namespace driver;

// Gives -999 alike for a null tree, a missing id and an attribute that is no GValueAttribute. The
// tests use this to assert absence, as in the base profile table, so -999 must not become a real
// setting value here.
int16_t valueIn(GObject* tree, uint32_t id) {
    auto* v = dynamic_cast<GValueAttribute*>(tree ? tree->findById(id) : nullptr);
    return v ? v->value() : int16_t{-999};
}

// One spooler form in 1/1000 mm.
QVEngForm form(DWORD flags, const char* name, LONG width, LONG height) {
    // The imageable area runs from 0, 0 to the full width and height, so a form made here has no
    // margins.
    return QVEngForm{flags, name, SIZEL{width, height}, RECTL{0, 0, width, height}};
}

// Members are built in the order they are declared: data takes the handle and device of printer,
// and settings keeps working on data. Moving one above what it uses would hand over something not
// yet constructed.
class DeviceSettingsTest : public ::testing::Test {
protected:
    // Cuts four subtrees out of the model by id and hands them to data, so the rest of the fixture
    // works on those trees and no longer finds them under model.root. A failed assertion here is
    // fatal, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(printer.ok()) << printer.error();
        std::string error;
        ASSERT_TRUE(qvtest::buildModel(model, error)) << error;
        data.setRootPeripheral(model.root->removeById(353));
        data.setFormMap(model.root->removeById(191));
        data.setOsTrayMap(model.root->removeById(84));
        data.setSourceMap(model.root->removeById(194));
    }

    void setForms(const std::vector<QVEngForm>& forms) {
        // A fatal assertion leaves only this helper, not its caller. It serves here because the
        // helper is the last call of a SetUp, after which gtest checks for fatal failures before
        // it runs the body.
        ASSERT_TRUE(QVEng_SetPrinterForms(printer.handle(), forms.data(), forms.size()));
    }

    GOSFactoryNT factory;
    qvtest::ModelPrinter printer{"Settings Printer"};
    qvmodel::BuiltModel model;
    winnttest::PrinterOf data{printer.handle(), printer.device()};
    GDeviceSettingsNT settings{data};
};

TEST_F(DeviceSettingsTest, DefaultSettingsComeFromTheTemplateAndTheDefaultState) {
    GObjectPtr root(settings.buildDefaultSettings());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->id(), 360u);
    // The settings root must hold each of these groups; the number is printed on failure because
    // the ids are the only way to tell the rounds apart.
    for (uint32_t group : {364u, 365u, 366u, 368u, 329u, 276u})
        EXPECT_NE(root->findById(group), nullptr) << group;
    GObject* document = root->findById(kDocumentGroup);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->findById(kAttrPageMedia), nullptr) << "the default medium gave way to the paper id";
    EXPECT_EQ(valueIn(document, kAttrPaperId), data.defaultPaperId());
    EXPECT_EQ(valueIn(document, objectid::kOrientation), 0);
    EXPECT_EQ(valueIn(document, kAttrDuplex), 0);
    // Looked up inside the resolution group and not in the whole document, so the 600 has to sit
    // in the right place in the tree.
    EXPECT_EQ(valueIn(document->findById(objectid::kResolutionGroup), objectid::kResolutionX), 600);
    EXPECT_EQ(valueIn(root->findById(kPageGroup), kAttrPageCopies), 1);
    EXPECT_EQ(valueIn(root->findById(kJobGroup), kAttrCopies), 1);
    EXPECT_EQ(valueIn(root->findById(kJobGroup), kAttrFirstTray), 7);
    // Every model form is built in: no user forms.
    EXPECT_EQ(root->findById(platform::kUserForms)->entries(), 0u);
}

TEST_F(DeviceSettingsTest, APaperIdInTheDefaultStateIsKept) {
    // Edits the default state inside the peripheral tree that buildDefaultSettings reads, so this
    // must happen before the build.
    auto* printerPeripheral = dynamic_cast<GPeripheral*>(data.rootPeripheral()->findById(76));
    ASSERT_NE(printerPeripheral, nullptr);
    GObject* defaults = printerPeripheral->defaultState()->findById(246);
    ASSERT_NE(defaults, nullptr);
    // removeById detaches the medium and returns it, which leaves the caller to release it. With
    // the medium gone and a paper id in its place, the build has to take the id as it stands.
    framework::releaseObject(defaults->removeById(kAttrPageMedia));
    defaults->insert(new GValueAttribute(kA4PaperId, kAttrPaperId));
    GObjectPtr root(settings.buildDefaultSettings());
    GObject* document = root->findById(kDocumentGroup);
    EXPECT_EQ(valueIn(document, kAttrPaperId), kA4PaperId);
    // Exactly one paper id.
    uint32_t ids = 0;
    // findById stops at one match, so a second paper id added by the build would go unseen.
    // Walking the direct entries counts them: 1 means the stored id was neither doubled nor lost.
    for (uint32_t i = 0; i < document->entries(); ++i)
        if (static_cast<GAttributeComposite*>(document)->at(i)->id() == kAttrPaperId) ++ids;
    EXPECT_EQ(ids, 1u);
}

TEST_F(DeviceSettingsTest, TheBaseProfileIsAppliedUnlessNone) {
    // A profile "Office" whose settings add value 777.
    auto* entry = new GAttributeComposite(0);
    // A profile entry pairs a name under id 370 with a settings tree under id 360, the same id the
    // default settings root carries.
    entry->insert(new GStringAttribute("Office", 370));
    auto* profile = new GAttributeComposite(360);
    profile->insert(new GValueAttribute(5, 777));
    entry->insert(profile);
    GObject* profiles = data.printerConfiguration()->findById(369);
    ASSERT_NE(profiles, nullptr);
    profiles->insert(entry);

    // The row without a value has to come first, since a value once written stays in the printer
    // data for the rows after it. "office" finds the profile stored as "Office", so case does not
    // matter, and "Garage" names no profile and adds nothing.
    const struct { const char16_t* base; int16_t want; } cases[] = {
        {nullptr, -999}, {u"<none>", -999}, {u"office", 5}, {u"Garage", -999}};
    for (const auto& c : cases) {
        if (c.base) GOSFactory::instance()->setPrinterDataString(&data, RWWString(kBaseProfileValue), RWWString(c.base));
        // Built anew for each row. The "Garage" row follows the one that applied the profile and
        // still finds no 777, so applying a profile leaves the default state itself unchanged.
        GObjectPtr root(settings.buildDefaultSettings());
        EXPECT_EQ(valueIn(root.get(), 777), c.want) << (c.base ? RWWString(c.base).toAscii() : "no value");
    }
}

TEST_F(DeviceSettingsTest, StoredGroupsGoAndComeBackUnderTheirDecimalNames) {
    // The model stores the device group.
    GObjectPtr stored(settings.loadStoredGroup(platform::kDeviceGroup));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id(), platform::kDeviceGroup);
    EXPECT_EQ(valueIn(stored.get(), setting::kForcedFitToPaper), 0);

    // Changed and stored again: the next job applies it to the printer.
    static_cast<GValueAttribute*>(stored->findById(setting::kForcedFitToPaper))->setValue(1);
    EXPECT_EQ(settings.storeGroup(static_cast<GAttributeComposite*>(stored.get())), 1);
    // Storing writes only the printer data: the configuration still reads 0. It turns to 1 after
    // currentSettings, which brings the stored group in, so a changed group takes effect with that
    // call and not before.
    EXPECT_EQ(valueIn(data.printerConfiguration(), setting::kForcedFitToPaper), 0);
    GObjectPtr current(settings.currentSettings());
    ASSERT_TRUE(current);
    EXPECT_EQ(valueIn(data.printerConfiguration(), setting::kForcedFitToPaper), 1);

    // Missing names and objects of another class are no groups.
    EXPECT_EQ(settings.loadStoredGroup(999), nullptr);
    // A lone value attribute is stored under the name "368", the decimal form of a group id. The
    // name is then found, but the object read back is no composite, and the load must answer null
    // instead of passing it on as a group.
    GValueAttribute notAGroup(1, 0);
    ASSERT_TRUE(GOSFactory::instance()->storeObject(&data, RWWString(u"368"), &notAGroup));
    EXPECT_EQ(settings.loadStoredGroup(368), nullptr);
    EXPECT_EQ(settings.storeGroup(nullptr), 0);
}

TEST_F(DeviceSettingsTest, ClearingTheDevModeFlags) {
    data.setDevModeFlags(0x00200000);
    settings.clearDevModeFlags();
    EXPECT_EQ(data.devModeFlags(), 0u);
}

// Forms: 1 built in (Letter), 2 a 4 x 6 in card, 3 A4 within 0.1 mm, 4 A4
// off by 0.2 mm, 5 the card turned.
class SpoolerFormsTest : public DeviceSettingsTest {
protected:
    // The base SetUp runs first because it checks that the printer opened. A form's place in this
    // list, counted from 1, matters: the paper ids in the tests below are 0x3FFF plus that place.
    void SetUp() override {
        DeviceSettingsTest::SetUp();
        setForms({form(FORM_BUILTIN, "Letter", 215900, 279400), form(0, "Card", 101600, 152400),
                  form(0, "My A4", 210050, 297000), form(0, "Near A4", 210200, 297000),
                  form(0, "Card turned", 152400, 101600)});
    }
};

TEST_F(SpoolerFormsTest, TheUserFormsBecomeTheSettingsFormList) {
    GObjectPtr root(settings.buildDefaultSettings());
    auto* list = dynamic_cast<GAttributeComposite*>(root->findById(platform::kUserForms));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->entries(), 4u);
    // Letter is built in and is left out, yet the first user form gets 0x4001 and not 0x4000: Card
    // is form 2, and 0x3FFF + 2 = 0x4001. The id 0x4000 stays free for the user size held in the
    // settings.
    const struct { int16_t paperId; const char* name; uint32_t width, height; } want[] = {
        {0x4001, "Card", 101600, 152400},
        {0x4002, "My A4", 210050, 297000},
        {0x4003, "Near A4", 210200, 297000},
        {0x4004, "Card turned", 101600, 152400},  // width the smaller size
    };
    for (uint32_t i = 0; i < 4; ++i) {
        auto* f = dynamic_cast<GCustomMediaSize*>(list->at(i));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->paperId(), want[i].paperId);
        EXPECT_EQ(f->name(), RWCString(want[i].name));
        EXPECT_EQ(f->unit(), kMicrometreUnit);
        uint32_t w = 0, h = 0;
        // The sizes come back in the unit checked above, micrometres, so they can be compared with
        // the spooler's 1/1000 mm without conversion.
        f->rawSize(w, h);
        EXPECT_EQ(w, want[i].width) << want[i].name;
        EXPECT_EQ(h, want[i].height) << want[i].name;
    }
    // Rebuilding replaces the list.
    EXPECT_EQ(settings.rebuildFormList(static_cast<GAttributeComposite*>(root.get())), 4);
    EXPECT_EQ(list->entries(), 4u);
    EXPECT_EQ(settings.rebuildFormList(nullptr), 0);
}

TEST_F(SpoolerFormsTest, MediaForPaperIds) {
    // Kept as a plain pointer because the tree is handed to data as its settings root on the next
    // line. The test changes this same tree further down to take the user size away.
    GAttributeComposite* root = settings.buildDefaultSettings();
    data.setSettingsRoot(root);
    // Sizes are dots at 600 dpi. The card is 101600 by 152400 micrometres, 4 by 6 inches, hence
    // 2400 by 3600. The form 0.2 mm too wide gives 210200 / 25400 * 600 = 4965 dots and counts as
    // a custom paper, 0x4000, while the one within 0.1 mm becomes pool paper 23 with the pool's
    // own 4960 dots.
    const struct {
        const char* name;
        int32_t paperId;
        int orientation;
        bool found;
        int16_t wantPaperId;
        GShortPair wantSize;
    } cases[] = {
        {"pool paper", 1, 0, true, 1, {5100, 6600}},
        {"pool paper turned", 23, 90, true, 23, {7015, 4960}},
        {"user size from 1260 and 1261", 0x4000, 0, true, 0x4000, {5100, 6600}},
        {"form matching a pool paper within 0.1 mm", 0x3FFF + 3, 0, true, 23, {4960, 7015}},
        {"form off by 0.2 mm", 0x3FFF + 4, 0, true, 0x4000, {4965, 7015}},
        {"card form", 0x3FFF + 2, 0, true, 0x4000, {2400, 3600}},
        {"turned card form, landscape", 0x3FFF + 5, 90, true, 0x4000, {3600, 2400}},
        {"form beyond the list", 0x3FFF + 6, 0, false, 0, {}},
        {"unknown paper", 999, 0, false, 0, {}},
    };
    for (const auto& c : cases) {
        GObjectPtr hold(settings.mediaForPaperId(c.paperId, 600, 600, c.orientation));
        auto* media = dynamic_cast<GMedia*>(hold.get());
        ASSERT_EQ(media != nullptr, c.found) << c.name;
        // Rows that expect no medium end here; the assertion above has already confirmed that null
        // was the right answer.
        if (!media) continue;
        EXPECT_EQ(media->paperId(), c.wantPaperId) << c.name;
        EXPECT_EQ(media->size(), c.wantSize) << c.name;
        EXPECT_EQ(normalizeAngle(media->orientation()), c.orientation) << c.name;
    }
    // Without 1260 and 1261 there is no user size.
    framework::releaseObject(root->removeById(kAttrUserPaperWidth));
    // Only the width was removed, and that is enough: the user size needs both values.
    EXPECT_EQ(settings.mediaForPaperId(0x4000, 600, 600, 0), nullptr);
}

TEST_F(SpoolerFormsTest, FormsFitBetweenTheCustomBoundsAndMatchWithinTheTolerance) {
    // The raw list keeps the built-in form, unlike the settings list with its four entries.
    // Indices start at 0 here, so forms[1] is the card that the paper ids count as form 2.
    const std::vector<GSpoolerForm> forms = settings.spoolerForms();
    ASSERT_EQ(forms.size(), 5u);
    EXPECT_EQ(forms[1].name, RWWString(u"Card"));
    EXPECT_EQ(forms[0].flags, 1u);

    GSpoolerForm tiny{0, RWWString(u"Tiny"), 50800, 50800};
    GSpoolerForm large{0, RWWString(u"Tabloid"), 279400, 431800};
    // Tiny is 2 by 2 inches and large is 11 by 17 inches; with check set to 1 both fall outside
    // the custom bounds. With check 0 the bounds are not applied and the same forms fit, also when
    // turned.
    const struct { const GSpoolerForm* form; int orientation, check, want; } cases[] = {
        {&forms[1], 0, 1, 1}, {&forms[1], 90, 1, 1}, {&tiny, 0, 1, 0}, {&large, 0, 1, 0},
        {&tiny, 0, 0, 1},     {&large, 270, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings.formFits(*c.form, 600, 600, c.orientation, c.check), c.want)
            << c.form->name.toAscii() << "/" << c.orientation << "/" << c.check;

    GMedia a4("A4", GShortPair(4960, 7015), GShortPair(4660, 6715), GShortPair(150, 150), 0, 23, 600, 600, 0);
    // At 600 dpi the medium's 4960 by 7015 dots are about 209973 by 296968 micrometres. A width of
    // 210050 is 77 off and matches within 100; 210200 is 227 off and a height of 296800 is 168
    // off, so these fail. One side out of tolerance is enough to refuse.
    const struct { int32_t width, height; int want; } sizes[] = {
        {210000, 297000, 1}, {210050, 297000, 1}, {209950, 296950, 1}, {210200, 297000, 0}, {210000, 296800, 0}};
    for (const auto& s : sizes) {
        GSpoolerForm f{0, RWWString(u"x"), s.width, s.height};
        EXPECT_EQ(GDeviceSettingsNT::formMatchesMedia(f, a4, 100), s.want) << s.width << "x" << s.height;
    }
}

TEST_F(DeviceSettingsTest, AFormListThatCannotBeReadGivesNoForms) {
    winnttest::PrinterOf noPrinter(nullptr, nullptr);
    // A deep copy, so that the two printers do not hold the same tree. The chain is present and
    // only the form list cannot be read, which is why default settings can still be built below.
    noPrinter.setRootPeripheral(data.rootPeripheral()->deepCopy());
    GDeviceSettingsNT orphan(noPrinter);
    EXPECT_TRUE(orphan.spoolerForms().empty());
    EXPECT_EQ(orphan.mediaForSpoolerForm(1, 600, 600, 0), nullptr);
    GObjectPtr root(orphan.buildDefaultSettings());
    ASSERT_TRUE(root);
    auto* list = root->findById(platform::kUserForms);
    // Puts an entry in by hand, since the list would be empty anyway after a build without forms.
    // Only then does the count of 0 below show that the rebuild cleared it.
    list->insert(new GCustomMediaSize(0x4001, "stale", kMicrometreUnit, 1000, 1000));
    EXPECT_EQ(orphan.rebuildFormList(static_cast<GAttributeComposite*>(root.get())), 0);
    EXPECT_EQ(list->entries(), 0u) << "the list is emptied even so";
    // Without a chain there are no default settings.
    winnttest::PrinterOf empty(nullptr, nullptr);
    // This printer has no peripheral tree at all, in contrast to the orphan above, which lacked
    // only the spooler's forms.
    GDeviceSettingsNT none(empty);
    EXPECT_EQ(none.buildDefaultSettings(), nullptr);
}

}  // namespace

}  // namespace qvt_device_settings_nt_test
