// The printer models: what the description of the default model gives (the
// chain, the configuration ids the driver reads, the media pool, the maps,
// the printer-data values), the imageable area through a device's printer
// data built from the model, and the description reader's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "graphics/state.h"
#include "framework/custom_media_size.h"
#include "framework/imageable_area.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/paper_handling_device.h"
#include "framework/persistent_composite.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/value_attribute.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "support/printer_fixture.h"

namespace {

namespace id = driver::setting;

// Printer data over a model built in memory.
class ModelData : public ::testing::Test {
protected:
    // Each test gets a freshly built model. removeById takes the four objects out of the model's
    // root before the setters receive them, so a test reaches them through data and no longer
    // through model.root.
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use data
        // without asking again whether the model was built. The error text goes into the report.
        ASSERT_TRUE(qvtest::buildModel(model, error)) << error;
        // The printer data takes the stored objects as the driver server
        // hands them over.
        data.setRootPeripheral(model.root->removeById(353));
        data.setFormMap(model.root->removeById(191));
        data.setOsTrayMap(model.root->removeById(84));
        data.setSourceMap(model.root->removeById(194));
    }

    GObject* printer() { return data.printerConfiguration(); }
    // A null tree, an id that is not found and a node of another type all come back as -999,
    // because dynamic_cast of null gives null. Calls can therefore pass the result of a nested
    // findById unchecked: a lookup that fails shows up as a wrong value instead of a crash.
    int16_t valueIn(GObject* tree, uint32_t settingId) {
        auto* v = dynamic_cast<GValueAttribute*>(tree ? tree->findById(settingId) : nullptr);
        return v ? v->value() : int16_t{-999};
    }

    // Members are destroyed in reverse order of declaration, so data goes before model. Keep model
    // first: the tests pass data objects that model.values still lists.
    qvmodel::BuiltModel model;
    GPrinterData data;
};

// ASSERT stands where later lines go through the pointer, EXPECT where the id is only looked for.
// One run thus lists each absent id of a loop, named by the number streamed after the check.
TEST_F(ModelData, HoldsWhatThePrinterDataReads) {
    ASSERT_NE(printer(), nullptr);
    // Capability records, found through the printer configuration.
    GObject* capabilities = printer()->findById(112);
    ASSERT_NE(capabilities, nullptr);
    // The cast gives null both for an entry that is absent and for one that is no GCapabilities,
    // so this checks presence and type together.
    for (uint32_t entry : {113u, 120u, 126u, 127u, 128u, 133u, 135u, 136u, 565u, 750u, 751u})
        EXPECT_NE(dynamic_cast<GCapabilities*>(capabilities->findById(entry)), nullptr) << entry;
    auto* pcl = static_cast<GCapabilities*>(capabilities->findById(136));
    EXPECT_EQ(pcl->hasCapability(11), 0) << "the duplex command is sent";

    // Installable options and the paper path: one fixed input device with
    // two trays and the manual feed, one output bin.
    GObject* options = printer()->findById(id::kInstallableOptions);
    ASSERT_NE(options, nullptr);
    for (uint32_t option : {201u, 202u, 204u, 226u, 231u, 441u, 1002u})
        EXPECT_NE(options->findById(option), nullptr) << option;
    auto* pool = dynamic_cast<GAttributeComposite*>(options->findById(id::kPaperHandlingPool));
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->entries(), 2u);
    // Position in the pool counts: the input device has to be the first of the two entries. The
    // three entries of its current mode are the two trays and the manual feed.
    auto* input = dynamic_cast<GPaperHandlingDevice*>(pool->at(0));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->kind(), framework::kInputDevice);
    EXPECT_EQ(input->isInstalled(), 1);
    EXPECT_EQ(input->currentModeEntries(), 3u);

    // The settings template with its groups, and object streams as the
    // stored settings' format.
    GObject* templateRoot = printer()->findById(359);
    ASSERT_NE(templateRoot, nullptr);
    for (uint32_t group : {364u, 365u, 366u, 367u, 368u, 329u, 276u, 283u, 701u})
        EXPECT_NE(templateRoot->findById(group), nullptr) << group;
    // Setting 940 chooses how the settings are stored: 0 means object streams, 1 the codec's
    // compact form. A model changed to 1 would store its settings in another format than this test
    // expects.
    EXPECT_EQ(valueIn(templateRoot->findById(366), 940), 0);
    EXPECT_EQ(valueIn(templateRoot, 258), 7);

    // Values read by the device and the DEVMODE code.
    for (uint32_t value : {245u, 311u, 915u, 929u, 958u, 1007u, 501u, 502u})
        EXPECT_NE(printer()->findById(value), nullptr) << value;
    for (uint32_t node : {188u, 189u, 192u, 195u, 199u, 203u, 205u, 206u, 331u, 369u, 401u, 510u, 1026u})
        EXPECT_NE(printer()->findById(node), nullptr) << node;
    EXPECT_EQ(valueIn(printer(), 501), 2500);

    // The printer's default state: document defaults with a Letter medium
    // at 600 dpi, page defaults with one copy.
    auto* printerPeripheral = dynamic_cast<GPrinter*>(data.rootPeripheral()->findById(pipeline::kPrinterChainId));
    ASSERT_NE(printerPeripheral, nullptr);
    GObject* document = printerPeripheral->defaultState()->findById(246);
    ASSERT_NE(document, nullptr);
    auto* media = dynamic_cast<GMedia*>(document->findById(259));
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->paperId(), 1);
    // Sizes are in dots at the medium's resolution: 8.5 x 600 = 5100 and 11 x 600 = 6600. The next
    // line checks that the resolution kept beside the medium is the same 600.
    EXPECT_EQ(media->size(), GShortPair(5100, 6600));
    EXPECT_EQ(valueIn(document->findById(249), 323), 600);
    EXPECT_EQ(valueIn(printerPeripheral->defaultState()->findById(256), 257), 1);

    // The chain's root: copies range and the output option.
    EXPECT_NE(static_cast<GPeripheral*>(data.rootPeripheral())->configuration()->findById(199), nullptr);
    EXPECT_EQ(data.outputOption(), 2);

    // The generators' own configurations: tray and paper maps.
    GObject* language = printerPeripheral->languageChild()->configuration();
    EXPECT_NE(language->findById(driver::setting::kTrayMap), nullptr);
    EXPECT_NE(language->findById(id::kPaperList), nullptr);
    auto* languagePool = dynamic_cast<GMediaPool*>(language->findById(driver::setting::kMediaPool));
    ASSERT_NE(languagePool, nullptr);
    // The arguments are paper id, orientation and dpi. Finding the largest custom paper shows that
    // the language's own pool holds a custom bound as well as the named papers.
    EXPECT_NE(languagePool->findMedia(driver::kLargestCustomPaperId, 0, 600), nullptr);
    EXPECT_NE(printerPeripheral->jobControlChild()->configuration()->findById(id::kBinMap), nullptr);

    // The printer-data values: the three stored settings groups.
    ASSERT_EQ(model.values.size(), 3u);
    // An entry's name has to be its object's id written in decimal, such as u"365" for id 365. An
    // id other than 365 and 366 is held against u"368".
    for (const auto& [name, object] : model.values) {
        EXPECT_EQ(object->isA(), classid::GAttributeComposite);
        EXPECT_EQ(std::u16string(object->id() == 365 ? u"365" : object->id() == 366 ? u"366" : u"368"), name);
    }
}

// The count is 13 x 2 x 4 = 104, so a single combination left out or entered twice fails it. The
// table then samples sizes and margins across papers, turns and resolutions.
TEST_F(ModelData, MediaPoolHoldsEveryPaperAtEveryResolutionAndOrientation) {
    GMediaPool* pool = data.printerMediaPool();
    ASSERT_NE(pool, nullptr);
    // 11 papers and the two custom bounds, 2 resolutions, 4 orientations.
    EXPECT_EQ(pool->entries(), 13u * 2 * 4);
    // At 90 and 270 degrees width and height change places: paper 1 is 5100 x 6600 upright and
    // 6600 x 5100 at 90. Fractions of a dot are dropped: paper 23 is 7015 dots high at 600 dpi,
    // half of that is 3507.5, and the entry at 300 dpi has 3507.
    const struct {
        int16_t paper;
        int32_t orientation;
        uint16_t dpi;
        GShortPair size;
    } cases[] = {
        {1, 0, 600, {5100, 6600}},   {1, 90, 600, {6600, 5100}},   {23, 0, 600, {4960, 7015}},
        {23, 0, 300, {2480, 3507}},  {17385, 0, 600, {1800, 3000}}, {17384, 0, 600, {5100, 8400}},
        {39, 270, 300, {2850, 1237}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paper << " at " << c.orientation << ", " << c.dpi);
        GMedia* media = pool->findMedia(c.paper, c.orientation, c.dpi);
        // Fatal because the next lines read the medium. It ends the whole test, so cases after a
        // missing one are not tried.
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->size(), c.size);
        // The margin is a quarter inch in dots: 150 at 600 dpi and 75 at 300. It is equal on both
        // axes, so one number serves for all orientations.
        const int16_t margin = static_cast<int16_t>(c.dpi / 4);
        EXPECT_EQ(media->imageableOrigin(), GShortPair(margin, margin));
    }
    // Each paper's form is available at 600 dpi within the custom bounds.
    for (uint16_t form : {1, 5, 7, 9, 11, 13, 20, 27, 28, 34, 37}) EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, form), 1) << form;
}

TEST_F(ModelData, LetterImageableAreaThroughTheModelsSettings) {
    // A settings root like the one made from the template: resolution and
    // orientation of the document defaults.
    auto* root = new GAttributeComposite(360);
    auto* resolution = new GAttributeComposite(objectid::kResolutionGroup);
    resolution->insert(new GValueAttribute(600, objectid::kResolutionX));
    resolution->insert(new GValueAttribute(600, objectid::kResolutionY));
    root->insert(resolution);
    // The pointer is kept because the test changes this value after the tree has been handed to
    // data. Setting it to 90 further down turns the page without building a second settings tree.
    auto* orientation = new GValueAttribute(0, objectid::kOrientation);
    root->insert(orientation);
    data.setSettingsRoot(root);

    // The size is in ten-thousandths of an inch: 85000 is 8.5 inches, at 600 dpi 5100 dots, and
    // 110000 is 11 inches, or 6600 dots.
    const GCustomMediaSize letter(1, "Letter", framework::kUnitTenThousandthInch, 85000, 110000);
    std::unique_ptr<GMedia> portrait(
        computeImageableAreaFromSettings(letter, data.settingsRoot(), data.printerConfiguration()));
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->size(), GShortPair(5100, 6600));
    EXPECT_EQ(portrait->imageableOrigin(), GShortPair(150, 150));
    // A margin of 150 dots comes off both ends of each axis: 5100 - 300 = 4800 and 6600 - 300 =
    // 6300.
    EXPECT_EQ(portrait->imageableSize(), GShortPair(4800, 6300));
    // Only the orientation changes between the two calls. The second result must come out turned,
    // so the computation has to read the settings anew each time and not keep the portrait answer.
    orientation->setValue(90);
    std::unique_ptr<GMedia> landscape(
        computeImageableAreaFromSettings(letter, data.settingsRoot(), data.printerConfiguration()));
    ASSERT_NE(landscape, nullptr);
    EXPECT_EQ(landscape->size(), GShortPair(6600, 5100));
    EXPECT_EQ(landscape->imageableSize(), GShortPair(6300, 4800));
}

TEST_F(ModelData, StoredDeviceSettingsCarryIntoTheConfiguration) {
    ASSERT_FALSE(model.values.empty());
    GObject* deviceSettings = model.values[0].second;
    // The order of model.values matters here: the first entry has to be the device settings group,
    // 365, because applyDeviceSettings is given that entry without a search by name.
    ASSERT_EQ(deviceSettings->id(), 365u);
    EXPECT_EQ(data.applyDeviceSettings(deviceSettings), 1);
    EXPECT_EQ(valueIn(printer()->findById(id::kInstallableOptions), id::kDuplexUnit), 1);
    // The memory value is read from the page language peripheral's configuration, while the duplex
    // unit above is read from the printer's. Together they show that one call to
    // applyDeviceSettings reaches both places.
    auto* memory =
        dynamic_cast<GRangeAttribute*>(data.pageLanguagePeripheral()->configuration()->findById(pipeline::kPrinterMemoryAttributeId));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->value(), 800);
    // No accessory is named: the fixed devices keep their modes.
    auto* pool = dynamic_cast<GAttributeComposite*>(printer()->findById(id::kPaperHandlingPool));
    ASSERT_NE(pool, nullptr);
    for (uint32_t i = 0; i < pool->entries(); ++i)
        EXPECT_EQ(static_cast<GPaperHandlingDevice*>(pool->at(i))->currentMode(), 1);
}

TEST(ModelPrinterFixture, MakesAPrinterThatOpensWithItsForms) {
    qvtest::ModelPrinter printer("Fixture Printer");
    ASSERT_TRUE(printer.ok()) << printer.error();
    ASSERT_NE(printer.device(), nullptr);
    DWORD needed = 0, count = 0;
    // With no buffer and a size of 0 this call can only report how many bytes are needed, so its
    // return value is not looked at. The second call fills the buffer and sets the count that is
    // checked.
    EngEnumForms(printer.handle(), 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> forms(needed);
    ASSERT_TRUE(EngEnumForms(printer.handle(), 1, forms.data(), needed, &needed, &count));
    EXPECT_EQ(count, 41u);
    const WCHAR* dataFile = EngGetPrinterDataFileName(printer.device());
    ASSERT_NE(dataFile, nullptr);
}

// --- The description reader ---------------------------------------------------------------------

std::string minimal(const std::string& extra) {
    return "model-name \"M\"\nresolution 600 600\n"
           "language pcl5e \"PCL\" {\n}\njob-control pjl \"PJL\" {\n}\n" +
           extra;
}

TEST(ModelDescription, AMinimalModelBuilds) {
    qvmodel::Description description;
    std::string error;
    // Parsing fills the description and building turns it into objects; both report through the
    // same error string. The text after # on the value line also checks that a comment may follow
    // a statement.
    ASSERT_TRUE(qvmodel::parseDescription(minimal("printer {\n value 245 0 # a comment\n}\n"), description, error))
        << error;
    qvmodel::BuiltModel built;
    ASSERT_TRUE(qvmodel::buildModel(description, built, error)) << error;
    ASSERT_NE(built.chain(), nullptr);
    // The root has four entries although the text names no form, paper or source. That is as many
    // as SetUp takes out of the full model by id.
    EXPECT_EQ(built.root->entries(), 4u);
}

TEST(ModelDescription, RefusesWhatItCannotBuild) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;  // a part of the error
    };
    const Case cases[] = {
        {"no model name", "resolution 600 600\n", "names no model"},
        {"no resolution", "model-name \"M\"\n", "gives no resolution"},
        {"unknown statement", minimal("colour yes\n"), "line 7: unknown statement 'colour'"},
        {"open text", minimal("port \"FILE:\n"), "line 7: a text is not closed"},
        {"open block", minimal("printer {\n value 1 2\n"), "a block is not closed"},
        {"stray brace", minimal("}\n"), "unexpected '}'"},
        {"text for a number", minimal("resolution six 600\n"), "'six' must be a number"},
        {"bad length", minimal("custom-minimum 3 5in\n"), "must be a length"},
        {"mixed units", minimal("custom-maximum 3in 5mm\n"), "same unit"},
        {"forms out of order", minimal("form 2 \"B\" 100 100\n"), "numbered 1, 2, 3"},
        {"paper twice",
         minimal("paper 1 \"A\" form 1 size 1in 1in pcl \"x\" 1 pjl \"A\"\n"
                 "paper 1 \"B\" form 2 size 1in 1in pcl \"x\" 1 pjl \"B\"\n"),
         "used once"},
        {"value out of range", minimal("printer {\n value 245 40000\n}\n"), "out of range"},
        {"no settings in a group", minimal("printer {\n group 1 {\n list 2 {\n }\n }\n}\n"), "settings group"},
        {"duplicate child", minimal("printer {\n value 245 0\n value 245 0\n}\n"), "refused"},
        {"unknown node", minimal("printer {\n widget 3\n}\n"), "unknown node 'widget'"},
        {"unknown language", "model-name \"M\"\nresolution 600 600\nlanguage korval \"K\" {\n}\n"
                             "job-control pjl \"P\" {\n}\n",
         "unknown language 'korval'"},
        {"tray that is no tray",
         minimal("source 7 \"Auto\" os 7 pcl 7\nprinter {\n devices 90 {\n input \"In\" fixed {\n mode 1 {\n"
                 " trays 7\n }\n }\n }\n}\n"),
         "source 7 is no tray"},
        {"missing printer-data node", minimal("printer-data \"365\" printer 359 365\n"), "no such node"},
        // Every command template expands once: a malformed one is named by
        // its line and where it breaks off.
        {"page-size command naming a register after H",
         minimal("paper 1 \"Legal\" form 1 size 8.5in 14in pcl \"#1B&l%fZ%A0A\" 3 pjl \"LEGAL\"\n"),
         "line 7: paper \"Legal\": its PCL command \"#1B&l%fZ%A0A\" is not a well-formed command template: it "
         "breaks off at \"%fZ%A0A\""},
        {"page-size command with a formula left open",
         minimal("paper 1 \"A\" form 1 size 1in 1in pcl \"#1B&l%fA 2\" 1 pjl \"A\"\n"), "line 7: paper \"A\""},
        {"page-size command popping an empty stack",
         minimal("paper 1 \"A\" form 1 size 1in 1in pcl \"#1B&l%f+%A0A\" 1 pjl \"A\"\n"), "line 7: paper \"A\""},
        {"printer font selection",
         "model-name \"M\"\nresolution 600 600\nlanguage pcl5e \"PCL\" {\n font-lists 414 {\n fonts 415 {\n"
         "  font \"Face\" \"#1B(s1p#HEIGHTv%fA+%A0T\" 400 0 1 0 0 4 4\n }\n }\n}\n"
         "job-control pjl \"PJL\" {\n}\n",
         "line 6: font \"Face\": its selection \"#1B(s1p#HEIGHTv%fA+%A0T\" is not a well-formed command template"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Description, model and error are new for each case, so nothing a refused text left
        // behind can reach the next one.
        qvmodel::Description description;
        qvmodel::BuiltModel built;
        std::string error;
        // Building runs only if parsing succeeded. A case may be refused by either step, and the
        // error is that of the step that refused it.
        const bool ok = qvmodel::parseDescription(c.text, description, error) &&
                        qvmodel::buildModel(description, built, error);
        EXPECT_FALSE(ok);
        // Only a part of the message is compared, so its other wording may change. An empty error
        // fails too, since none of the reasons is empty.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
