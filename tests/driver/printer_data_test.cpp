// The printer data of a device: form and source availability, custom
// bounds, default paper by country, custom forms, device settings carried
// into the configurations (values, accessories, printer-data objects), added
// fonts, the temporary source map, media pools, profiles, layout copies and
// the imageable area through the device's settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "fonts/device_font_list.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/framework_ids.h"
#include "framework/imageable_area.h"
#include "framework/locale_info.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/paper_handling_device.h"
#include "framework/persistent_association.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/string_attribute.h"
#include "framework/tray.h"
#include "framework/value_attribute.h"
#include "pcl/pcl5e.h"
#include "pcl/pjl.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/fake_os_factory.h"

namespace {

namespace id = driver::setting;

constexpr uint32_t kRootId = 353;
// Paper ids are the internal numbers of the media; the form numbers below are the external ones.
// Letter is 1 on both sides, so it is A4, with paper id 23 and form 9, that shows whether a
// translation took place.
constexpr int16_t kLetter = 1;
constexpr int16_t kA4 = 23;
constexpr uint16_t kLetterForm = 1;
constexpr uint16_t kA4Form = 9;

// A factory whose locale answers the country code set here.
class CountryFactory : public fakeos::FakeOSFactory {
public:
    GLocaleInfo* createLocaleInfo() override {
        // Counted before the refusal, so that localesMade holds the number of requests and not the
        // number of locales handed out.
        ++localesMade;
        if (refuseLocale) return nullptr;
        auto* locale = new GLocaleInfo;
        locale->setCountry(country);
        return locale;
    }
    uint32_t country = 1;
    bool refuseLocale = false;
    int localesMade = 0;
};

// A sheet at 600 dpi with the given margins.
GMedia* sheet(int16_t paperId, int16_t width, int16_t height, int16_t left, int16_t top, int16_t right,
              int16_t bottom, int32_t orientation = 0) {
    // The imageable size is the sheet less both margins of each direction, and its origin is the
    // left and top margin. A 5100 by 6600 sheet with 150 on every side gives 4800 by 6300 at (150,
    // 150).
    return new GMedia("sheet", GShortPair(width, height),
                      GShortPair(static_cast<int16_t>(width - left - right), static_cast<int16_t>(height - top - bottom)),
                      GShortPair(left, top), orientation, paperId, 600, 600, 0);
}

GMedia* plainSheet(int16_t paperId, int16_t width, int16_t height) {
    return sheet(paperId, width, height, 150, 150, 150, 150);
}

// Builds a list from pairs of external and internal number, such as form and paper id or system
// source and tray source. The external number also serves as the mapping's first argument.
GResourceMappingList* mappings(uint32_t listId, std::initializer_list<std::pair<uint16_t, int16_t>> pairs) {
    auto* list = new GResourceMappingList(listId);
    for (const auto& [external, internal] : pairs)
        list->insertUnique(new GResourceMapping(external, external, internal));
    return list;
}

// An input device with a single mode that holds one tray for each source, in the order given.
// Passing 0 for `optional` makes a fixed device, which counts as installed from the start; an
// optional one has to be installed first.
GPaperHandlingDevice* inputDevice(const char* name, int optional, std::initializer_list<int16_t> sources,
                                  uint16_t mode = 1) {
    auto* device = new GPaperHandlingDevice(name, framework::kInputDevice, optional, 0, 0, 0, 0);
    auto* trays = new GAttributeComposite;
    for (int16_t source : sources) trays->insert(new GTray(name, source, 0));
    device->addMode(mode, trays);
    return device;
}

// Output devices made here are optional, and their modes are empty composites, since the tests
// look at the mode numbers alone.
GPaperHandlingDevice* outputDevice(const char* name, std::initializer_list<uint16_t> modes) {
    auto* device = new GPaperHandlingDevice(name, framework::kOutputDevice, 1, 1, 0, 0, 0);
    for (uint16_t mode : modes) device->addMode(mode, new GAttributeComposite);
    return device;
}

// A chain 353 -> printer 76 -> page language 101 (PCL 5e) and PJL 106, whose
// configurations the tests fill.
struct Chain {
    // These objects have no owner until build() ties them into the tree. A test therefore has to
    // hand its chain to the printer data, and may use the pointers for as long as the printer data
    // keep that chain.
    GConfiguration* printer = new GConfiguration(pipeline::kConfigurationId);
    GConfiguration* language = new GConfiguration(pipeline::kConfigurationId);
    GConfiguration* jobControl = new GConfiguration(pipeline::kConfigurationId);
    GConfiguration* root = new GConfiguration(pipeline::kConfigurationId);
    GAttributeComposite* options = new GAttributeComposite(id::kInstallableOptions);

    // The options hang below the printer's configuration, so a search that starts at the printer's
    // configuration reaches them too.
    Chain() { printer->insert(options); }

    // The chain, for the printer data to own; the configurations stay
    // reachable through the pointers above.
    GObject* build() {
        // Meant to be called once for each Chain: a second call would put the same four
        // configurations into two trees.
        auto* chain = new GPeripheralComposite("chain", nullptr, root, kRootId);
        auto* p = new GPrinter("printer", nullptr, printer, pipeline::kPrinterChainId);
        p->insert(new GPJL("PJL", nullptr, jobControl, pipeline::kJobControlChildId));
        p->insert(new GPcl5e("PCL", nullptr, language, pipeline::kLanguageChildId));
        chain->insert(p);
        return chain;
    }
};

class PrinterDataTest : public ::testing::Test {
protected:
    // Declared before `data`, so it is constructed first and destroyed last. The printer data are
    // not handed the factory, yet they ask it for the locale and for stored values.
    CountryFactory factory;
    GPrinterData data;

    void useChain(Chain& chain) { data.setRootPeripheral(chain.build()); }

    // A settings root holding a device-settings group with these children.
    GAttributeComposite* deviceSettings(std::initializer_list<GObject*> children) {
        // Builds root 360, the device group below it and the children below that, and makes it the
        // settings root in place of an earlier one. The group is returned so that a test can reach
        // it afterwards.
        auto* root = new GAttributeComposite(360);
        auto* device = new GAttributeComposite(platform::kDeviceGroup);
        for (GObject* child : children) device->insert(child);
        root->insert(device);
        data.setSettingsRoot(root);
        return device;
    }

    void store(const char16_t* name, GObject* object) {
        // Writes the object under the value name, from where applyDeviceSettings() and
        // restoreStoredObject() read it back. The assertion leaves just this helper when it fails,
        // so the calling test goes on.
        ASSERT_EQ(factory.storeObject(&data, RWWString(name), object), 1);
        // The stored form is independent of the object, which is let go here. Callers must not use
        // the pointer after store().
        framework::releaseObject(object);
    }
};

// --- Forms --------------------------------------------------------------------------------------

// Letter at 600 dpi, the smallest custom size 3 by 5 inches and the largest
// 8.5 by 14 inches.
void addLetterPool(Chain& chain) {
    // The two sheets with reserved paper ids are there for their sizes: they give the bounds a
    // user's own form is checked against. At 600 dpi 1800 by 3000 dots are 3 by 5 inches, and 5100
    // by 8400 are 8.5 by 14.
    auto* pool = new GMediaPool(driver::setting::kMediaPool);
    pool->insert(plainSheet(kLetter, 5100, 6600));
    pool->insert(plainSheet(driver::kSmallestCustomPaperId, 1800, 3000));
    pool->insert(plainSheet(driver::kLargestCustomPaperId, 5100, 8400));
    chain.printer->insert(pool);
}

// A settings root with a user form list. Called with no forms it still gives a root with an empty
// list, which is a different case from having no settings root.
GAttributeComposite* userForms(std::initializer_list<GCustomMediaSize*> forms) {
    auto* root = new GAttributeComposite(360);
    auto* list = new GAttributeComposite(platform::kUserForms);
    for (GCustomMediaSize* form : forms) list->insert(form);
    root->insert(list);
    return root;
}

TEST_F(PrinterDataTest, FormsOfThePoolAreAvailableThroughTheFormMap) {
    Chain chain;
    addLetterPool(chain);
    useChain(chain);
    // A form is looked up in two steps: the map turns the form number into a paper id, and the
    // pool is searched for that id. A4 is mapped here but has no sheet in the pool.
    data.setFormMap(mappings(191, {{kLetterForm, kLetter}, {kA4Form, kA4}}));
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, kLetterForm), 1);
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 0, kLetterForm), 1);
    // No settings root: a form the pool lacks still counts as available.
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, kA4Form), 1);
    // An empty form list is enough to turn the answer for A4 from 1 to 0, because there is now a
    // list in which the paper can be found missing.
    data.setSettingsRoot(userForms({}));
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, kA4Form), 0);
    // The sheet in the pool has orientation 0 and 600 dpi. Asking for 90 degrees, or for 300 dpi
    // below, finds no sheet although the paper id matches.
    EXPECT_EQ(data.isFormAvailable(90, 600, 600, 1, kLetterForm), 0);
    EXPECT_EQ(data.isFormAvailable(0, 300, 300, 1, kLetterForm), 0);
}

TEST_F(PrinterDataTest, UserFormsMustLieWithinTheCustomBounds) {
    Chain chain;
    addLetterPool(chain);
    useChain(chain);
    const uint16_t smallForm = 300, bigForm = 301, fitForm = 302, edgeForm = 303;
    // The paper ids link the form numbers to the user forms set below: form 302 leads to paper
    // 16387, which is the form "fit".
    data.setFormMap(mappings(191, {{kLetterForm, kLetter}, {smallForm, 16385}, {bigForm, 16386}, {fitForm, 16387},
                                   {edgeForm, 16388}}));
    // 2 by 3 inches: below the 3 by 5 inch minimum; 9 by 15: above the
    // maximum; 4 by 6 fits; 3 by 5 lies on the bound.
    data.setSettingsRoot(userForms({
        new GCustomMediaSize(16385, "small", framework::kUnitTenThousandthInch, 20000, 30000),
        new GCustomMediaSize(16386, "big", framework::kUnitTenThousandthInch, 90000, 150000),
        new GCustomMediaSize(16387, "fit", framework::kUnitTenThousandthInch, 40000, 60000),
        new GCustomMediaSize(16388, "edge", framework::kUnitTenThousandthInch, 30000, 50000),
    }));
    // 20000 ten-thousandths of an inch are 2 inches or 1200 dots at 600 dpi, less than the 1800 of
    // the smallest custom sheet.
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, smallForm), 0);
    // 90000 units are 9 inches or 5400 dots, more than the 5100 of the largest custom sheet.
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, bigForm), 0);
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, fitForm), 1);
    // 30000 by 50000 units are exactly 1800 by 3000 dots, so the bounds themselves belong to the
    // permitted range.
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, edgeForm), 1);
    // Without the custom check every size up to 0x7FFF dots passes.
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 0, smallForm), 1);
    // The longer side, 15 inches, comes to 9000 dots, well below 0x7FFF (32767).
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 0, bigForm), 1);
    // Form 999 is not in the form map, so there is no paper id to look for.
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, 999), 0);
}

TEST_F(PrinterDataTest, FormMapTranslatesBothWays) {
    data.setFormMap(mappings(191, {{kLetterForm, kLetter}, {kA4Form, kA4}}));
    // -1 and, further down, 77 are marks that no mapping yields. They show that a failed lookup
    // answers 0 and leaves the caller's variable as it was.
    int16_t paper = -1;
    uint16_t form = 0;
    EXPECT_EQ(data.paperIdForForm(kA4Form, paper), 1);
    EXPECT_EQ(paper, kA4);
    EXPECT_EQ(data.formForPaperId(kLetter, form), 1);
    EXPECT_EQ(form, kLetterForm);
    paper = -1;
    form = 77;
    EXPECT_EQ(data.paperIdForForm(5, paper), 0);
    EXPECT_EQ(paper, -1);
    EXPECT_EQ(data.formForPaperId(6, form), 0);
    EXPECT_EQ(form, 77);
    // Printer data without a form map answer 0, the same as for a form the map lacks.
    GPrinterData empty;
    EXPECT_EQ(empty.paperIdForForm(kA4Form, paper), 0);
}

// --- Default paper --------------------------------------------------------------------------

TEST_F(PrinterDataTest, DefaultPaperFollowsTheCountryCode) {
    // The codes sit on the edges of the ranges: 50 to 59 and 500 to 599 give Letter, while 49, 60,
    // 499 and 600 just outside give A4. The low codes 0, 1 and 2 are Letter, and 3 is A4 again.
    const std::pair<uint32_t, int16_t> cases[] = {
        {0, kLetter}, {1, kLetter},  {2, kLetter},  {50, kLetter}, {52, kLetter}, {59, kLetter}, {500, kLetter},
        {599, kLetter}, {3, kA4},    {44, kA4},     {49, kA4},     {60, kA4},     {499, kA4},    {600, kA4},
    };
    for (const auto& [country, paper] : cases) {
        SCOPED_TRACE(country);
        factory.country = country;
        // Each country needs new printer data, because an object keeps the first paper it worked
        // out.
        GPrinterData printer;
        EXPECT_EQ(printer.defaultPaperId(), paper);
    }
}

TEST_F(PrinterDataTest, DefaultPaperIsComputedOnceAndLetterWithoutLocale) {
    factory.country = 49;
    EXPECT_EQ(data.defaultPaperId(), kA4);
    // The country changes after the first answer. A4 must still come back, and the count of one
    // locale shows that the factory was not asked again.
    factory.country = 1;
    EXPECT_EQ(data.defaultPaperId(), kA4);
    EXPECT_EQ(factory.localesMade, 1);

    factory.refuseLocale = true;
    // A new object is needed here too: `data` would answer with the A4 it has kept and would not
    // notice that there is no locale.
    GPrinterData other;
    EXPECT_EQ(other.defaultPaperId(), kLetter);
}

// --- Custom forms -----------------------------------------------------------------------------

std::vector<std::pair<std::string, int16_t>> formsOf(GAttributeComposite& list) {
    // Keeps the order of the list, so the tests can check where a form was put as well as which id
    // it got. Entries that are not custom sizes are left out.
    std::vector<std::pair<std::string, int16_t>> result;
    for (uint32_t i = 0; i < list.entries(); ++i) {
        auto* form = dynamic_cast<GCustomMediaSize*>(list.at(i));
        if (form) result.emplace_back(form->name().str(), form->paperId());
    }
    return result;
}

TEST_F(PrinterDataTest, CustomFormsTakeTheLowestFreeIdAndReplaceTheirNamesake) {
    GAttributeComposite list(platform::kUserForms);
    // The form starts with paper id 0. addCustomForm() writes the chosen paper id and the common
    // user form id into the object itself and inserts that same object, so both can be read back
    // through `first`.
    auto* first = new GCustomMediaSize(0, "Photo", framework::kUnitMillimetre, 100, 150);
    EXPECT_EQ(data.addCustomForm(first, &list), 1);
    EXPECT_EQ(first->paperId(), driver::kFirstCustomFormPaperId);
    EXPECT_EQ(first->id(), driver::kUserFormId);
    EXPECT_EQ(data.addCustomForm(new GCustomMediaSize(0, "Card", framework::kUnitMillimetre, 90, 55), &list), 1);
    EXPECT_EQ(formsOf(list), (std::vector<std::pair<std::string, int16_t>>{{"Photo", 16385}, {"Card", 16386}}));

    // Same name: the id is chosen while the old form still holds its own,
    // then the old form goes.
    EXPECT_EQ(data.addCustomForm(new GCustomMediaSize(0, "Photo", framework::kUnitMillimetre, 130, 180), &list), 1);
    // 16385 was still held by the old "Photo" and 16386 by "Card", so the new one got 16387. It
    // stands last because the new form is appended and does not take the old one's place.
    EXPECT_EQ(formsOf(list), (std::vector<std::pair<std::string, int16_t>>{{"Card", 16386}, {"Photo", 16387}}));
    // The freed id is the lowest again.
    EXPECT_EQ(data.addCustomForm(new GCustomMediaSize(0, "Label", framework::kUnitMillimetre, 50, 20), &list), 1);
    // The list is not sorted by id: "Label" has the lowest id and still comes last.
    EXPECT_EQ(formsOf(list).back(), (std::pair<std::string, int16_t>{"Label", 16385}));
}

TEST_F(PrinterDataTest, AFullCustomFormListRefusesAnotherForm) {
    GAttributeComposite list(platform::kUserForms);
    // Takes every id of the range, 999 in all from 16385 on, so that there is no free one left.
    for (int paper = driver::kFirstCustomFormPaperId; paper <= driver::kLastCustomFormPaperId; ++paper) {
        const std::string name = "Form " + std::to_string(paper);
        list.insert(new GCustomMediaSize(static_cast<int16_t>(paper), name.c_str(), 0, 100, 100));
    }
    ASSERT_EQ(list.entries(), 999u);
    // Has the name of the first form in the list. As the id is chosen before the namesake is
    // removed, the missing id ends the call and the old form stays. The object can live on the
    // stack because a refused form is not taken over by the list.
    GCustomMediaSize extra(0, "Form 16385", 0, 200, 200);
    EXPECT_EQ(data.addCustomForm(&extra, &list), 0);
    // A refusal leaves the paper id of the form unchanged as well.
    EXPECT_EQ(extra.paperId(), 0);
    EXPECT_EQ(list.entries(), 999u);
    EXPECT_EQ(dynamic_cast<GCustomMediaSize*>(list.at(0))->name(), "Form 16385");
}

TEST_F(PrinterDataTest, RemoveFromListAnswersWhetherTheListHeldTheObject) {
    GAttributeComposite list(platform::kUserForms);
    auto* form = new GCustomMediaSize(16385, "A", 0, 1, 1);
    list.insert(form);
    // Stays out of the list, so the first removal must answer 0 and leave "A" in place.
    GCustomMediaSize stranger(16386, "B", 0, 1, 1);
    EXPECT_EQ(data.removeFromList(&stranger, &list), 0);
    EXPECT_EQ(data.removeFromList(form, &list), 1);
    EXPECT_EQ(list.entries(), 0u);
    // A null object is answered like one the list does not hold.
    EXPECT_EQ(data.removeFromList(nullptr, &list), 0);
}

// --- Device settings --------------------------------------------------------------------------

TEST_F(PrinterDataTest, DeviceSettingsAreCopiedIntoTheConfigurations) {
    Chain chain;
    // The destinations start at -1, a value none of the sources has, so a setting that was not
    // carried over stands out.
    for (uint32_t option : {id::kOption201, id::kOption1002, id::kDuplexUnit, id::kCollate, id::kOption226,
                            id::kDevice441})
        chain.options->insert(new GValueAttribute(-1, option));
    chain.options->insert(new GRangeAttribute(100, 3200, 100, 400, pipeline::kPrinterMemoryAttributeId));
    for (uint32_t value : {driver::setting::kPrintOnBackSide, id::kDevice311, id::kForcedFitToPaper})
        chain.printer->insert(new GValueAttribute(-1, value));
    // This destination sits in the page language's configuration, which shows that the copy
    // reaches beyond the printer's own.
    chain.language->insert(new GValueAttribute(-1, id::kDevice317));
    useChain(chain);

    // The sources have mostly different values, so that a mix-up between two destinations is
    // noticed. Some pass under another id: 925 arrives as option 201 with 11, and 1001 as option
    // 1002 with 12. Others, such as 311 and 317, keep their id.
    deviceSettings({
        new GValueAttribute(11, id::kDevice925),      new GValueAttribute(12, id::kDevice1001),
        new GValueAttribute(1, id::kDeviceDuplexUnit), new GValueAttribute(14, driver::setting::kPrintOnBackSide),
        new GValueAttribute(1, driver::kAttrDeviceKeepsDocument),   new GValueAttribute(16, id::kDevice311),
        new GValueAttribute(2, id::kDevice239),       new GValueAttribute(18, id::kDevice317),
        new GValueAttribute(19, id::kDevice441),      new GValueAttribute(1, id::kForcedFitToPaper),
        new GValueAttribute(5000, id::kDeviceMemory),
    });
    // With a null argument the device group is looked up below the settings root, which
    // deviceSettings() has just set.
    EXPECT_EQ(data.applyDeviceSettings(nullptr), 1);

    // Searches the whole tree for the setting. -99 means that it is absent or not a value, which
    // keeps that case apart from a destination still at its initial -1.
    auto valueIn = [](GObject* tree, uint32_t settingId) {
        auto* v = dynamic_cast<GValueAttribute*>(tree->findById(settingId));
        return v ? v->value() : int16_t{-99};
    };
    EXPECT_EQ(valueIn(chain.options, id::kOption201), 11);
    EXPECT_EQ(valueIn(chain.options, id::kOption1002), 12);
    EXPECT_EQ(valueIn(chain.options, id::kDuplexUnit), 1);
    EXPECT_EQ(valueIn(chain.printer, driver::setting::kPrintOnBackSide), 14);
    // Collate has no source of its own name: its 1 comes from the keeps-document setting of the
    // device.
    EXPECT_EQ(valueIn(chain.options, id::kCollate), 1);
    EXPECT_EQ(valueIn(chain.printer, id::kDevice311), 16);
    EXPECT_EQ(valueIn(chain.options, id::kOption226), 0);  // 239 = 2 is not 1
    EXPECT_EQ(valueIn(chain.language, id::kDevice317), 18);
    EXPECT_EQ(valueIn(chain.options, id::kDevice441), 19);
    EXPECT_EQ(valueIn(chain.printer, id::kForcedFitToPaper), 1);

    // The generator had no printer memory: it now shares the option, set
    // from 307 and clamped into the range.
    auto* memory = dynamic_cast<GRangeAttribute*>(chain.language->findById(pipeline::kPrinterMemoryAttributeId));
    ASSERT_NE(memory, nullptr);
    // The same object and not an equal one, so a later change of the memory option is seen through
    // the page language's configuration too.
    EXPECT_EQ(memory, chain.options->findById(pipeline::kPrinterMemoryAttributeId));
    // The device asks for 5000, and the range of the option ends at 3200.
    EXPECT_EQ(memory->value(), 3200);

    // 239 = 1 gives 1; a missing source leaves the destination alone.
    deviceSettings({new GValueAttribute(1, id::kDevice239)});
    EXPECT_EQ(data.applyDeviceSettings(nullptr), 1);
    EXPECT_EQ(valueIn(chain.options, id::kOption226), 1);
    // The 11 is left from the first call. A second call does not put destinations back to their
    // initial value before it copies.
    EXPECT_EQ(valueIn(chain.options, id::kOption201), 11);
}

TEST_F(PrinterDataTest, DeviceSettingsNeedSettings) {
    Chain chain;
    useChain(chain);
    // Neither a group nor a settings root is there, so there is nothing to read from and the
    // answer is 0.
    EXPECT_EQ(data.applyDeviceSettings(nullptr), 0);
    // The group itself may be given.
    GAttributeComposite device(platform::kDeviceGroup);
    device.insert(new GValueAttribute(7, driver::setting::kPrintOnBackSide));
    chain.printer->insert(new GValueAttribute(0, driver::setting::kPrintOnBackSide));
    // There is still no settings root; the group passed in takes its place.
    EXPECT_EQ(data.applyDeviceSettings(&device), 1);
    EXPECT_EQ(static_cast<GValueAttribute*>(chain.printer->findById(driver::setting::kPrintOnBackSide))->value(), 7);
    // No printer configuration: nothing to carry into, still answered.
    GPrinterData bare;
    EXPECT_EQ(bare.applyDeviceSettings(&device), 1);
}

// One row of the accessory test. A null name or a -1 means that the setting is not put into the
// device group at all, which is a different case from a setting of value 0.
struct AccessoryCase {
    const char* name;
    const char* outputName;  // null: no 316
    int outputMode;          // -1: no 213
    const char* inputName;   // null: no 315
    int inputMode;           // -1: no 318
    int envelope;            // -1: no 275
    int fixedMode;           // -1: no 274
    // Both lists have six entries, one for each device the test puts into the pool, and both are
    // compared entry by entry.
    std::vector<int> installed;  // per device, in pool order
    std::vector<int> modes;      // current mode per device
};

// GoogleTest finds this function through the type's namespace and prints the name of the case
// instead of the raw bytes of the struct.
void PrintTo(const AccessoryCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is added to the existing fixture. Deriving from TestWithParam as well
// would bring in a second Test base class.
class Accessories : public PrinterDataTest, public ::testing::WithParamInterface<AccessoryCase> {};

// Pool order: fixed input (modes 1, 2), optional input "Tray 3" (modes 1,
// 2), optional envelope feeder (first tray source 5), a second optional
// input "Tray 3" (mode 1), optional outputs "Stacker" (modes 1, 2) and
// "Mailbox" (modes 1, 3).
TEST_P(Accessories, InstalledStateAndModesFollowTheDeviceSettings) {
    const AccessoryCase& c = GetParam();
    Chain chain;
    auto* pool = new GAttributeComposite(id::kPaperHandlingPool);
    GPaperHandlingDevice* fixed = inputDevice("Standard", 0, {1, 4});
    // inputDevice() makes a single mode. The second one gives the fixed device something to switch
    // to when setting 274 asks for mode 2; mode 5 of another case matches neither.
    fixed->addMode(2, new GAttributeComposite);
    pool->insert(fixed);
    GPaperHandlingDevice* tray3 = inputDevice("Tray 3", 1, {3});
    // With two modes this tray can follow the input mode setting, unlike the later device of the
    // same name, which has one mode.
    tray3->addMode(2, new GAttributeComposite);
    pool->insert(tray3);
    pool->insert(inputDevice("Envelope Feeder", 1, {5, 6}));
    pool->insert(inputDevice("Tray 3", 1, {7}));
    pool->insert(outputDevice("Stacker", {1, 2}));
    pool->insert(outputDevice("Mailbox", {1, 3}));
    chain.options->insert(pool);
    useChain(chain);

    // Just the settings the row names are created, so that a missing setting is really missing
    // from the group.
    std::vector<GObject*> settings;
    if (c.outputName) settings.push_back(new GStringAttribute(c.outputName, id::kOutputAccessoryName));
    if (c.outputMode >= 0) settings.push_back(new GValueAttribute(c.outputMode, id::kOutputAccessoryMode));
    if (c.inputName) settings.push_back(new GStringAttribute(c.inputName, id::kInputAccessoryName));
    if (c.inputMode >= 0) settings.push_back(new GValueAttribute(c.inputMode, id::kInputAccessoryMode));
    if (c.envelope >= 0) settings.push_back(new GValueAttribute(c.envelope, id::kEnvelopeFeeder));
    if (c.fixedMode >= 0) settings.push_back(new GValueAttribute(c.fixedMode, id::kFixedDeviceMode));
    GAttributeComposite device(platform::kDeviceGroup);
    for (GObject* s : settings) device.insert(s);
    ASSERT_EQ(data.applyDeviceSettings(&device), 1);

    std::vector<int> installed, modes;
    // Reads the state back in pool order, which is the order of the expected lists in the table.
    for (uint32_t i = 0; i < pool->entries(); ++i) {
        auto* unit = static_cast<GPaperHandlingDevice*>(pool->at(i));
        installed.push_back(unit->isInstalled());
        modes.push_back(unit->currentMode());
    }
    // For "InputByNameWithMode" the name "Tray 3" with mode 2 installs the device at index 1 and
    // gives it mode 2. The device at index 3 has the same name and stays uninstalled in mode 1.
    // The fixed device at index 0 is installed in every row.
    EXPECT_EQ(installed, c.installed);
    EXPECT_EQ(modes, c.modes);
}

INSTANTIATE_TEST_SUITE_P(
    PrinterData, Accessories,
    ::testing::Values(
        // D.316 names no device: every optional output device is uninstalled.
        AccessoryCase{"OutputNamesNone", "Sorter", 2, nullptr, -1, -1, -1, {1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
        AccessoryCase{"NoSettingsAtAll", nullptr, -1, nullptr, -1, -1, -1, {1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
        AccessoryCase{"OutputByNameWithMode", "Mailbox", 3, nullptr, -1, -1, -1, {1, 0, 0, 0, 0, 1},
                      {1, 1, 1, 1, 1, 3}},
        AccessoryCase{"OutputModeMissingKeepsMode", "Stacker", -1, nullptr, -1, -1, -1, {1, 0, 0, 0, 1, 0},
                      {1, 1, 1, 1, 1, 1}},
        // Only the first input device of that name; its mode when it has
        // more than one.
        AccessoryCase{"InputByNameWithMode", nullptr, -1, "Tray 3", 2, -1, -1, {1, 1, 0, 0, 0, 0},
                      {1, 2, 1, 1, 1, 1}},
        AccessoryCase{"InputModeUnknownKeepsMode", nullptr, -1, "Tray 3", 9, -1, -1, {1, 1, 0, 0, 0, 0},
                      {1, 1, 1, 1, 1, 1}},
        AccessoryCase{"EnvelopeFeederSwitch", nullptr, -1, nullptr, -1, 1, -1, {1, 0, 1, 0, 0, 0},
                      {1, 1, 1, 1, 1, 1}},
        AccessoryCase{"EnvelopeSwitchOff", nullptr, -1, nullptr, -1, 0, -1, {1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
        AccessoryCase{"FixedDeviceMode", nullptr, -1, nullptr, -1, -1, 2, {1, 0, 0, 0, 0, 0}, {2, 1, 1, 1, 1, 1}},
        AccessoryCase{"FixedDeviceUnknownMode", nullptr, -1, nullptr, -1, -1, 5, {1, 0, 0, 0, 0, 0},
                      {1, 1, 1, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<AccessoryCase>& info) { return std::string(info.param.name); });

TEST_F(PrinterDataTest, PrinterDataObjectsReplaceTheirChildren) {
    Chain chain;
    auto* oldPool = new GAttributeComposite(id::kPaperHandlingPool);
    oldPool->insert(inputDevice("Old", 0, {1}));
    chain.options->insert(oldPool);
    // The tray map is put one level below the page language's configuration, so the replacement
    // has to take place in the composite that holds the map and not at the top.
    auto* group = new GConfiguration(pipeline::kConfigurationId);
    group->insert(new MAssociationList(driver::setting::kTrayMap));
    chain.language->insert(group);
    chain.jobControl->insert(new MAssociationList(id::kBinMap));
    useChain(chain);
    // This map belongs to the printer data themselves and not to a configuration. It is given an
    // old entry for source 1, which must be gone afterwards.
    data.setOsTrayMap(mappings(84, {{1, 1}}));

    auto* newPool = new GAttributeComposite(id::kPaperHandlingPool);
    newPool->insert(inputDevice("New", 0, {2}));
    // store() lets go of the pool, so what ends up in the configuration is a new object read from
    // the stored value. That is why the checks below look it up again.
    store(driver::kBinPoolValue, newPool);
    store(driver::kOsTrayMapValue, mappings(84, {{15, 2}, {4, 3}}));
    auto* trayMap = new MAssociationList(driver::setting::kTrayMap);
    trayMap->insert(new MPersistentAssociation(new GValueAttribute(2, 0u), new GValueAttribute(4, 0u)));
    store(driver::kPdlTrayMapValue, trayMap);
    auto* binMap = new MAssociationList(id::kBinMap);
    binMap->insert(new MPersistentAssociation(new GValueAttribute(30, 0u), new GStringAttribute("BIN1", 0u)));
    store(driver::kPjlBinMapValue, binMap);

    // The group is empty: the replacements come from the stored values, and yet a device group is
    // needed for applyDeviceSettings() to do its work.
    GAttributeComposite device(platform::kDeviceGroup);
    ASSERT_EQ(data.applyDeviceSettings(&device), 1);

    auto* pool = chain.options->findById(id::kPaperHandlingPool);
    ASSERT_NE(pool, nullptr);
    // One entry shows that the old pool was replaced and not added to; the name below shows that
    // it is the stored one.
    ASSERT_EQ(pool->entries(), 1u);
    EXPECT_EQ(static_cast<GPaperHandlingDevice*>(static_cast<GAttributeComposite*>(pool)->at(0))->name(), "New");
    auto* trays = dynamic_cast<GResourceMappingList*>(data.osTrayMap());
    ASSERT_NE(trays, nullptr);
    EXPECT_NE(trays->findByExternalId(15), nullptr);
    // The old mapping has gone with its list, so the stored map is not merged into the previous
    // one.
    EXPECT_EQ(trays->findByExternalId(1), nullptr);
    // `group` may still be used, because it is its child that was exchanged and not the group
    // itself. The old map was empty, so one entry means the stored map is in place.
    EXPECT_EQ(group->findById(driver::setting::kTrayMap)->entries(), 1u);
    EXPECT_EQ(chain.jobControl->findById(id::kBinMap)->entries(), 1u);
    // The tray of the stored pool is installed and mapped to source 15.
    EXPECT_EQ(data.isSourceAvailable(15), 1);
}

TEST_F(PrinterDataTest, DamagedOrWrongPrinterDataObjectsChangeNothing) {
    Chain chain;
    auto* pool = new GAttributeComposite(id::kPaperHandlingPool);
    pool->insert(inputDevice("Kept", 0, {1}));
    chain.options->insert(pool);
    useChain(chain);
    // The pointers to the old map and pool are kept to check that the very same objects are still
    // in use afterwards.
    GObject* kept = mappings(84, {{7, 1}});
    data.setOsTrayMap(kept);
    // A pool value that is not a stored object, and a tray map that is no
    // mapping list.
    const uint8_t junk[] = {0x3A, 0x01, 0x02, 0x03};
    // Puts the bytes in directly, since store() would write a properly stored object.
    factory.setPrinterDataBlob(&data, RWWString(driver::kBinPoolValue), junk, sizeof junk);
    // This value can be restored and even has the id 84 of a tray map. It is the type that is
    // wrong, so a matching id is not enough to be accepted.
    store(driver::kOsTrayMapValue, new GAttributeComposite(84));

    GAttributeComposite device(platform::kDeviceGroup);
    // A value that cannot be used does not make the call fail; it still answers 1 and keeps what
    // was there.
    ASSERT_EQ(data.applyDeviceSettings(&device), 1);
    EXPECT_EQ(chain.options->findById(id::kPaperHandlingPool), pool);
    EXPECT_EQ(data.osTrayMap(), kept);
    // The old objects still work together: source 7 is mapped to tray source 1, which the fixed
    // device "Kept" holds.
    EXPECT_EQ(data.isSourceAvailable(7), 1);
}

// --- Sources ----------------------------------------------------------------------------------

TEST_F(PrinterDataTest, OnlyInstalledInputTraysMakeASourceAvailable) {
    Chain chain;
    auto* pool = new GAttributeComposite(id::kPaperHandlingPool);
    pool->insert(inputDevice("Standard", 0, {1, 4}));
    pool->insert(inputDevice("Tray 3", 1, {3}));  // optional, not installed
    pool->insert(outputDevice("Stacker", {1}));
    chain.options->insert(pool);
    useChain(chain);
    // A source is available when its mapping leads to a tray of an installed input device. Source
    // 15 leads to tray 1 and source 4 to tray 4, both in "Standard"; source 2 leads to tray 3 of
    // the optional device.
    data.setOsTrayMap(mappings(84, {{15, 1}, {4, 4}, {2, 3}}));
    EXPECT_EQ(data.isSourceAvailable(15), 1);
    EXPECT_EQ(data.isSourceAvailable(4), 1);
    EXPECT_EQ(data.isSourceAvailable(2), 0);
    // Source 7 has no mapping, so no tray is looked for.
    EXPECT_EQ(data.isSourceAvailable(7), 0);
    // Changes the device in place, without applying any settings again: the next question must see
    // the new state, so the answer cannot be one kept from before.
    static_cast<GPaperHandlingDevice*>(pool->at(1))->setInstalled(1);
    EXPECT_EQ(data.isSourceAvailable(2), 1);
    data.setOsTrayMap(nullptr);
    // Without a map nothing is available, although "Standard" is still installed.
    EXPECT_EQ(data.isSourceAvailable(15), 0);
}

TEST_F(PrinterDataTest, TemporarySourceMapFollowsTheUserMediaTypes) {
    auto* root = new GAttributeComposite(360);
    auto* types = new GAttributeComposite(platform::kUserMediaTypes);
    // The names all share id 0, so the position in the list is what decides the number of a media
    // type.
    for (const char* name : {"Glossy", "Heavy", "Rough"}) types->insert(new GStringAttribute(name, 0u));
    root->insert(types);
    data.setSettingsRoot(root);

    GResourceMappingList list;
    data.buildTemporarySourceMap(list);
    ASSERT_EQ(list.entries(), 3u);
    for (uint16_t n = 0; n < 3; ++n) {
        // The external numbers count up from 0x4132 and the internal ones from 50. The third type,
        // "Rough", therefore has 0x4134 and 52.
        const GResourceMapping* m = list.findByExternalId(static_cast<uint16_t>(0x4132 + n));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->internalId(), 50 + n);
    }
    EXPECT_EQ(data.isSourceKnown(0x4134), 1);
    // One past the last of the three types, so the range ends with the list.
    EXPECT_EQ(data.isSourceKnown(0x4135), 0);
    // The fixed source map is consulted in addition to the user's media types: 260 becomes known,
    // and 0x4132 stays known.
    data.setSourceMap(mappings(194, {{260, 260}}));
    EXPECT_EQ(data.isSourceKnown(260), 1);
    EXPECT_EQ(data.isSourceKnown(0x4132), 1);

    // Without a settings root there are no media types, so the list stays empty and the numbers
    // are unknown.
    GPrinterData bare;
    GResourceMappingList none;
    bare.buildTemporarySourceMap(none);
    EXPECT_EQ(none.entries(), 0u);
    EXPECT_EQ(bare.isSourceKnown(0x4132), 0);
}

// --- Resolutions and papers -------------------------------------------------------------------

GAttributeComposite* resolution(int16_t x, int16_t y) {
    // One entry of the resolution list, with the horizontal and vertical value kept together as a
    // pair.
    auto* entry = new GAttributeComposite;
    entry->insert(new GValueAttribute(x, objectid::kResolutionX));
    entry->insert(new GValueAttribute(y, objectid::kResolutionY));
    return entry;
}

TEST_F(PrinterDataTest, ResolutionsComeFromTheResolutionList) {
    Chain chain;
    auto* list = new GAttributeComposite(id::kResolutionList);
    list->insert(resolution(600, 600));
    list->insert(resolution(300, 300));
    chain.printer->insert(list);
    useChain(chain);
    EXPECT_EQ(data.isResolutionSupported(600, 600), 1);
    EXPECT_EQ(data.isResolutionSupported(300, 300), 1);
    // Both numbers occur in the list, but in different entries. The two values have to come from
    // the same entry.
    EXPECT_EQ(data.isResolutionSupported(600, 300), 0);
    EXPECT_EQ(data.isResolutionSupported(1200, 1200), 0);
}

TEST_F(PrinterDataTest, CheckPaperLooksForThePaperInThePaperList) {
    Chain chain;
    useChain(chain);
    EXPECT_EQ(data.checkPaper(nullptr, kA4, 0, 600, 600), 1);  // no list: every paper
    // The missing list does not let every number through: 0x4000, one below the first custom form
    // id 16385, is answered with 2 all the same.
    EXPECT_EQ(data.checkPaper(nullptr, 0x4000, 0, 600, 600), 2);
    auto* papers = new MAssociationList(id::kPaperList);
    papers->insert(new MPersistentAssociation(new GValueAttribute(kLetter, 0u), new GStringAttribute("LETTER", 0u)));
    // The list goes into the page language's configuration while the chain is already in use, and
    // the next call has to take it into account.
    chain.language->insert(papers);
    EXPECT_EQ(data.checkPaper(nullptr, kLetter, 0, 600, 600), 1);
    // The same question gave 1 before there was a list. With one, a paper that is not in it is
    // answered with 2.
    EXPECT_EQ(data.checkPaper(nullptr, kA4, 0, 600, 600), 2);
    GAttributeComposite settings;
    // The orientation is given, while no resolution is, and the paper is still found by its id.
    settings.insert(new GValueAttribute(90, objectid::kOrientation));
    EXPECT_EQ(data.checkPaperForSettings(&settings, kLetter), 1);
    // An id from the range of the custom forms is treated like any other one the list does not
    // hold.
    EXPECT_EQ(data.checkPaperForSettings(&settings, 16390), 2);
}

// --- Media pools ------------------------------------------------------------------------------

TEST_F(PrinterDataTest, MediaPoolFollowsTheSettingsSwitches) {
    Chain chain;
    auto* pool = new GMediaPool(driver::setting::kMediaPool);
    // The margins differ on all four sides, 100 left, 120 top, 150 right and 200 bottom, so the
    // symmetric pool below cannot come out right by chance.
    pool->insert(sheet(kLetter, 5100, 6600, 100, 120, 150, 200));
    chain.printer->insert(pool);
    auto* alternative = new GMediaPool(id::kAlternativeMediaPool);
    chain.printer->insert(alternative);
    useChain(chain);
    EXPECT_EQ(data.printerMediaPool(), pool);
    EXPECT_EQ(data.mediaPool(), pool);

    auto* root = new GAttributeComposite(360);
    // The pointers are kept so that the switches can be flipped inside the settings root without
    // setting it again.
    auto* useAlternative = new GValueAttribute(1, id::kUseAlternativePool);
    auto* useSymmetric = new GValueAttribute(0, id::kUseSymmetricPool);
    root->insert(useAlternative);
    root->insert(useSymmetric);
    data.setSettingsRoot(root);
    // The alternative pool is empty and is chosen nevertheless: the switch decides, not the
    // contents.
    EXPECT_EQ(data.mediaPool(), alternative);

    useAlternative->setValue(0);
    useSymmetric->setValue(1);
    // This pool is in no configuration. It is derived from the printer's pool, so it must be a
    // different object.
    GMediaPool* symmetric = data.mediaPool();
    ASSERT_NE(symmetric, nullptr);
    ASSERT_NE(symmetric, pool);
    EXPECT_EQ(data.mediaPool(), symmetric);  // built once
    GMedia* media = symmetric->findMedia(kLetter, 0, 600);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->size(), GShortPair(5100, 6600));
    // Each pair of opposite margins takes the larger of the two: 150 from 100 and 150 across, 200
    // from 120 and 200 down. That leaves 5100 - 300 = 4800 by 6600 - 400 = 6200 dots.
    EXPECT_EQ(media->imageableOrigin(), GShortPair(150, 200));
    EXPECT_EQ(media->imageableSize(), GShortPair(4800, 6200));
    EXPECT_EQ(media->paperId(), kLetter);
    // The printer's own pool is left as it was.
    EXPECT_EQ(pool->findMedia(kLetter, 0, 600)->imageableOrigin(), GShortPair(100, 120));

    // `symmetric` and `media` are not used after this point, since the reset may drop what the
    // printer data have built for themselves.
    data.reset(nullptr);
    useSymmetric->setValue(0);
    // With both switches at 0 the choice falls back to the printer's pool.
    EXPECT_EQ(data.mediaPool(), pool);
}

// --- Other answers from the configuration -----------------------------------------------------

TEST_F(PrinterDataTest, OutputOptionIsReadOnceAfterEachReset) {
    Chain chain;
    auto* option = new GValueAttribute(2, id::kOutputOption);
    // The option is put into the configuration of the chain's root peripheral, not into the
    // printer's.
    chain.root->insert(option);
    useChain(chain);
    EXPECT_EQ(data.outputOption(), 2);
    option->setValue(1);
    // The option has changed to 1, but the value read first is kept until the reset below.
    EXPECT_EQ(data.outputOption(), 2);
    data.reset(nullptr);
    EXPECT_EQ(data.outputOption(), 1);
    GPrinterData bare;
    // Without a chain the answer is 0.
    EXPECT_EQ(bare.outputOption(), 0);
}

TEST_F(PrinterDataTest, ConfigurationTextFontDefaultAndPageLanguage) {
    // Without a chain each of these questions has an empty answer: a null pointer, a null string
    // or 0.
    GPrinterData bare;
    EXPECT_EQ(bare.printerConfiguration(), nullptr);
    EXPECT_EQ(bare.pageLanguagePeripheral(), nullptr);
    EXPECT_TRUE(bare.configurationText().isNull());
    EXPECT_EQ(bare.printerFontDownloadDefault(), 0);

    Chain chain;
    // The two bytes are the UTF-8 form of U+00E9. The text comes back in 16-bit units, where that
    // letter is a single one.
    chain.printer->insert(new GStringAttribute("LaserJet \xc3\xa9", id::kConfigurationText));
    chain.printer->insert(new GValueAttribute(1, id::kFontDownloadDefault));
    useChain(chain);
    EXPECT_EQ(data.configurationText(), RWWString(u"LaserJet \u00e9"));
    EXPECT_EQ(data.printerFontDownloadDefault(), 1);
    ASSERT_NE(data.pageLanguagePeripheral(), nullptr);
    // PJL was inserted into the printer before the page language, so the peripheral is not simply
    // the first child.
    EXPECT_EQ(data.pageLanguagePeripheral()->id(), pipeline::kLanguageChildId);
    EXPECT_EQ(data.printerConfiguration()->findById(id::kFontDownloadDefault)->id(), id::kFontDownloadDefault);
}

TEST_F(PrinterDataTest, NoConfigurationSourceAnswers603) {
    // No chain and no settings have been set on `data` at this point, and the answer is a code of
    // its own rather than 0.
    EXPECT_EQ(data.openConfigurationSource(), driver::kNoConfigurationSource);
}

TEST_F(PrinterDataTest, ProfilesMatchTheirNameWithoutRegardToCase) {
    Chain chain;
    auto* profiles = new GAttributeComposite(id::kProfileList);
    for (const char* name : {"Draft", "Photo \xc3\xa9t\xc3\xa9"}) {
        auto* entry = new GAttributeComposite;
        entry->insert(new GStringAttribute(name, id::kProfileName));
        auto* settings = new GAttributeComposite(platform::kSettingsRoot);
        // The two profiles hold different values, 300 for "Draft" and 600 for the other, so the
        // value found in the target tells which profile was applied.
        settings->insert(new GValueAttribute(name[0] == 'D' ? 300 : 600, objectid::kResolutionX));
        entry->insert(settings);
        profiles->insert(entry);
    }
    chain.printer->insert(profiles);
    useChain(chain);

    // The target is empty. Applying a profile must therefore insert the settings that are missing
    // and not just overwrite existing ones.
    GAttributeComposite target(platform::kSettingsRoot);
    // The accented letters differ in case too, so a comparison that folds just the letters A to Z
    // would not find the profile.
    EXPECT_EQ(data.applySettingsProfile(RWWString(u"PHOTO \u00c9T\u00c9"), &target), 1);
    auto* x = dynamic_cast<GValueAttribute*>(target.findById(objectid::kResolutionX));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value(), 600);
    EXPECT_EQ(data.applySettingsProfile(RWWString(u"draft"), &target), 1);
    EXPECT_EQ(data.applySettingsProfile(RWWString(u"Base"), &target), 0);
    // The beginning of a name is not a match; the whole name has to agree.
    EXPECT_EQ(data.applySettingsProfile(RWWString(u"Draf"), &target), 0);
}

TEST_F(PrinterDataTest, LayoutSettingsAreCopiedIntoTheLayoutGroup) {
    GAttributeComposite from;
    // The source and the destination are different groups, while the settings in them have the
    // same ids.
    auto* document = new GAttributeComposite(driver::kDocumentGroup);
    document->insert(new GValueAttribute(4, 266));
    document->insert(new GValueAttribute(1, 268));
    from.insert(document);
    GAttributeComposite to;
    auto* layout = new GAttributeComposite(driver::kLayoutGroup);
    // The destination also has 267, which the source lacks. It must keep its 0 while 266 becomes 4
    // and 268 becomes 1.
    for (uint32_t layoutId : {266u, 267u, 268u}) layout->insert(new GValueAttribute(0, layoutId));
    to.insert(layout);
    GPrinterData::copyLayoutSettings(&from, &to);
    EXPECT_EQ(static_cast<GValueAttribute*>(layout->findById(266))->value(), 4);
    EXPECT_EQ(static_cast<GValueAttribute*>(layout->findById(267))->value(), 0);
    EXPECT_EQ(static_cast<GValueAttribute*>(layout->findById(268))->value(), 1);
    // A null on either side has to be put up with. There is no result to check, so these two calls
    // pass by returning.
    GPrinterData::copyLayoutSettings(nullptr, &to);
    GPrinterData::copyLayoutSettings(&from, nullptr);
}

// --- Added fonts ------------------------------------------------------------------------------

GObject* fontList(uint32_t listId, int fonts) {
    // The number of entries marks where a list came from: the tests give an added list more
    // entries than the resident one with the same id.
    auto* list = new MPersistentComposite(listId);
    for (int i = 0; i < fonts; ++i) list->insert(new GStringAttribute("font", static_cast<uint32_t>(i)));
    return list;
}

std::vector<uint32_t> listIds(GDeviceFontListComposite& lists) {
    // The ids are collected in list order, since the merge tests check the order as well as the
    // contents.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < lists.entries(); ++i) ids.push_back(lists.at(i)->id());
    return ids;
}

TEST_F(PrinterDataTest, WithoutAddedFontsEveryMassStorageListGoes) {
    Chain chain;
    auto* lists = new GDeviceFontListComposite;
    lists->addList(fontList(415, 1));  // printer-resident: stays
    for (uint32_t listId : id::kMassStorageFontLists) lists->addList(fontList(listId, 1));
    chain.language->insert(lists);
    useChain(chain);
    // A null argument means that there are no added fonts, and it still clears the old mass
    // storage lists from the page language's configuration.
    data.mergeAddedFonts(nullptr);
    EXPECT_EQ(listIds(*lists), (std::vector<uint32_t>{415}));

    // The lists are put back to show that an empty composite has the same effect as a null one.
    for (uint32_t listId : id::kMassStorageFontLists) lists->addList(fontList(listId, 1));
    GDeviceFontListComposite empty;
    data.mergeAddedFonts(&empty);
    EXPECT_EQ(listIds(*lists), (std::vector<uint32_t>{415}));
}

TEST_F(PrinterDataTest, AddedFontsReplaceTheirListsAndComeInFront) {
    Chain chain;
    auto* lists = new GDeviceFontListComposite;
    lists->addList(fontList(415, 1));
    lists->addList(fontList(416, 1));
    lists->addList(fontList(417, 1));
    chain.language->insert(lists);
    useChain(chain);

    // 416 has a counterpart in the printer's lists and 420 has none, so both ways of taking over a
    // list are covered.
    GDeviceFontListComposite added;
    added.addList(fontList(416, 3));
    added.addList(fontList(420, 2));
    data.mergeAddedFonts(&added);
    // The new list 420 goes to the front and 416 is replaced where it stood. 417 is not among the
    // added lists and is dropped, while the resident 415 stays.
    EXPECT_EQ(listIds(*lists), (std::vector<uint32_t>{420, 415, 416}));
    // Three entries instead of one: the list comes from the added fonts.
    EXPECT_EQ(lists->findListById(416)->entries(), 3u);
    EXPECT_NE(lists->findListById(416), added.findListById(416));  // a deep copy
    EXPECT_EQ(added.listCount(), 2u);                              // left as it was
}

// A document start lets go of the added fonts right after: the lists come
// out the same and in the same order, the new one moved rather than copied.
TEST_F(PrinterDataTest, AddedFontsLetGoOfAfterwardsGiveTheSameListsMovingTheNewOnes) {
    Chain chain;
    auto* lists = new GDeviceFontListComposite;
    lists->addList(fontList(415, 1));
    lists->addList(fontList(416, 1));
    lists->addList(fontList(417, 1));
    chain.language->insert(lists);
    useChain(chain);

    GDeviceFontListComposite added;
    added.addList(fontList(416, 3));
    // The pointer is kept to tell a move from a copy, which ids and entries alone could not show.
    GObject* newList = fontList(420, 2);
    added.addList(newList);
    data.mergeAddedFontsTaking(&added);
    EXPECT_EQ(listIds(*lists), (std::vector<uint32_t>{420, 415, 416}));
    EXPECT_EQ(lists->findListById(416)->entries(), 3u);
    EXPECT_NE(lists->findListById(416), added.findListById(416));  // a deep copy
    EXPECT_EQ(lists->findListById(420), newList);                   // moved
    // 420 has left the added lists by being moved, while 416 was copied and is still there.
    EXPECT_EQ(added.listCount(), 1u);
}

TEST_F(PrinterDataTest, StoredObjectsComeBackFromThePrinterData) {
    store(driver::kOsTrayMapValue, mappings(84, {{15, 1}}));
    // The restored object is a new one and belongs to the caller, hence the unique_ptr.
    std::unique_ptr<GObject> back(data.restoreStoredObject(RWWString(driver::kOsTrayMapValue)));
    ASSERT_NE(back, nullptr);
    auto* list = dynamic_cast<GResourceMappingList*>(back.get());
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->findByExternalId(15), nullptr);
    // A name under which nothing was stored gives a null pointer.
    EXPECT_EQ(data.restoreStoredObject(RWWString(u"Missing")), nullptr);
}

// --- Imageable area through the device's settings ---------------------------------------------

TEST_F(PrinterDataTest, LetterImageableAreaThroughTheSettingsAndPrinterConfiguration) {
    Chain chain;
    auto* margins = new GAttributeComposite(331);
    // The margins are in ten-thousandths of an inch: 2500 are a quarter of an inch, or 150 dots at
    // 600 dpi.
    for (uint32_t side : {332u, 333u, 334u, 335u}) margins->insert(new GValueAttribute(2500, side));
    chain.printer->insert(margins);
    useChain(chain);
    auto* root = new GAttributeComposite(360);
    auto* resolutionGroup = new GAttributeComposite(objectid::kResolutionGroup);
    resolutionGroup->insert(new GValueAttribute(600, objectid::kResolutionX));
    resolutionGroup->insert(new GValueAttribute(600, objectid::kResolutionY));
    root->insert(resolutionGroup);
    // Kept as a pointer so that the loop below can turn the page without building the settings
    // again.
    auto* orientation = new GValueAttribute(0, objectid::kOrientation);
    root->insert(orientation);
    data.setSettingsRoot(root);

    // 85000 by 110000 units are 8.5 by 11 inches, or 5100 by 6600 dots at 600 dpi.
    const GCustomMediaSize letterSize(kLetter, "Letter", framework::kUnitTenThousandthInch, 85000, 110000);
    struct Expected {
        int16_t orientation;
        GShortPair size, imageable;
    };
    // Turning by 90 degrees swaps width and height of the sheet and of its imageable area.
    for (const Expected& e : {Expected{0, {5100, 6600}, {4800, 6300}}, Expected{90, {6600, 5100}, {6300, 4800}}}) {
        SCOPED_TRACE(e.orientation);
        orientation->setValue(e.orientation);
        // The result is a new medium that the caller owns. The resolution and the orientation come
        // from the settings, and the margins from the printer's configuration.
        std::unique_ptr<GMedia> media(
            computeImageableAreaFromSettings(letterSize, data.settingsRoot(), data.printerConfiguration()));
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->size(), e.size);
        // All four margins are equal, so the origin is the same in both orientations.
        EXPECT_EQ(media->imageableOrigin(), GShortPair(150, 150));
        // Both margins come off each direction: 5100 - 300 = 4800 and 6600 - 300 = 6300.
        EXPECT_EQ(media->imageableSize(), e.imageable);
    }
}

}  // namespace
