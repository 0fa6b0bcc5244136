// The job values a plug-in module reads: one table of (value id, command
// being handled, settings) -> (answer, code written), and the code tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/extension_interface.h"
#include "driver/extension_manager.h"
#include "driver/extension_values.h"
#include "driver/printer_data.h"
#include "framework/attribute_composite.h"
#include "framework/media.h"
#include "framework/short_pair.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/pdl_peripheral.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "support/fake_generator.h"

namespace {

using namespace driver;

using qvtest::FakeGenerator;

enum class Cmd { docStart, pageStart, pageEnd, docEnd, none };

// A medium: width, height, imageable width and height, origin, orientation,
// paper id and media type.
GMedia* media(int16_t paperId, int32_t orientation = 0, const char* type = "Plain") {
    return new GMedia("m", GShortPair(5000, 5100), GShortPair(4800, 4900), GShortPair(120, 100), orientation, paperId,
                      600, 600, 259, 0, nullptr, type);
}

void value(GObject* tree, uint32_t id, int16_t v) { tree->insert(new GValueAttribute(v, id)); }
void text(GObject* tree, uint32_t id, const char* t) { tree->insert(new GStringAttribute(t, id)); }
GObject* group(GObject* tree, uint32_t id) {
    auto* g = new GAttributeComposite(id);
    tree->insert(g);
    return g;
}

// The settings root (R), the command's attribute set (P) and the device
// settings group 365 (D, made when the case writes to it).
struct Trees {
    GAttributeComposite* root;
    GState* payload;
    GObject* device = nullptr;
    GObject* deviceGroup() {
        if (!device) device = group(root, 365);
        return device;
    }
};

struct Case {
    const char* what;
    uint16_t id;
    Cmd command;
    std::function<void(Trees&)> fill;
    uint16_t answer;
    uint16_t code;  // checked when the answer is 0
};

void resolution(GObject* tree, int16_t x, int16_t y, int16_t m) {
    GObject* g = group(tree, 249);
    value(g, 323, x);
    value(g, 324, y);
    value(g, 325, m);
}

const Case kCases[] = {
    // 10: the generator, whatever the command.
    {"generator pcl5e", 10, Cmd::docEnd, [](Trees&) {}, 0, 11},
    // 30: paper.
    {"paper of the page's media", 30, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(23)); }, 0, 33},
    {"paper at the page end from 260", 30, Cmd::pageEnd, [](Trees& s) { value(s.root, 260, 1); }, 0, 31},
    {"user size", 30, Cmd::docStart, [](Trees& s) { s.payload->insert(media(0x4000)); }, 0, 59},
    {"paper missing", 30, Cmd::pageStart, [](Trees& s) { value(s.root, 260, 1); }, 1, 0},
    // 60..67: geometry.
    {"width", 60, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1)); }, 0, 5000},
    {"height", 61, Cmd::docStart, [](Trees& s) { s.payload->insert(media(1)); }, 0, 5100},
    {"imageable width", 62, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1)); }, 0, 4800},
    {"imageable height", 63, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1)); }, 0, 4900},
    {"top margin", 64, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1)); }, 0, 100},
    {"bottom margin", 65, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1)); }, 0, 100},
    {"left margin", 66, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1)); }, 0, 120},
    {"right margin at the page end", 67, Cmd::pageEnd, [](Trees& s) { s.root->insert(media(1)); }, 0, 80},
    // 70: orientation.
    {"landscape page", 70, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1, 90)); }, 0, 72},
    {"portrait", 70, Cmd::docStart, [](Trees& s) { s.payload->insert(media(1, 0)); }, 0, 71},
    {"orientation 45", 70, Cmd::docStart, [](Trees& s) { s.payload->insert(media(1, 45)); }, 0, 45},
    {"265 missing at the page end", 70, Cmd::pageEnd, [](Trees&) {}, 1, 0},
    {"265 of -1", 70, Cmd::pageEnd, [](Trees& s) { value(s.root, 265, -1); }, 1, 0},
    {"265 of 270", 70, Cmd::pageEnd, [](Trees& s) { value(s.root, 265, 270); }, 0, 74},
    // 80..82: media types.
    {"28 lb Type2", 80, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1, 0, "28 lb Type2")); }, 0, 99},
    {"Gloss", 80, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1, 0, "Gloss")); }, 0, 97},
    {"gloss", 80, Cmd::pageStart, [](Trees& s) { s.payload->insert(media(1, 0, "gloss")); }, 0, 83},
    {"261 at the page end", 80, Cmd::pageEnd, [](Trees& s) { text(s.root, 261, "Envelope"); }, 0, 100},
    {"following sheets", 81, Cmd::pageStart, [](Trees& s) { text(s.root, 262, "Labels"); }, 0, 87},
    {"back cover", 82, Cmd::docStart, [](Trees& s) { text(s.root, 973, ""); }, 0, 83},
    // 110..112: trays.
    {"first tray from R at the document start", 110, Cmd::docStart, [](Trees& s) { value(s.root, 258, 19); }, 0, 113},
    {"first tray from P at the page start", 110, Cmd::pageStart, [](Trees& s) { value(s.payload, 258, 22); }, 0, 121},
    {"first tray: P does not count at the document start", 110, Cmd::docStart,
     [](Trees& s) { value(s.payload, 258, 1); }, 1, 0},
    {"following tray", 111, Cmd::pageEnd, [](Trees& s) { value(s.root, 263, 7); }, 0, 7},
    {"back cover tray", 112, Cmd::pageEnd, [](Trees& s) { value(s.root, 921, 6); }, 0, 115},
    // 130: bins.
    {"bin 4", 130, Cmd::docStart, [](Trees& s) { value(s.payload, 248, 4); }, 0, 149},
    {"bin 13", 130, Cmd::pageStart, [](Trees& s) { value(s.root, 248, 13); }, 0, 137},
    {"bin 7", 130, Cmd::pageEnd, [](Trees& s) { value(s.root, 248, 7); }, 0, 7},
    // 150, 160, 165.
    {"duplex 2", 150, Cmd::pageStart, [](Trees& s) { value(s.payload, 253, 2); }, 0, 153},
    {"duplex off", 150, Cmd::pageEnd, [](Trees& s) { value(s.root, 253, 0); }, 0, 0},
    {"booklet 1", 160, Cmd::docStart, [](Trees& s) { value(s.payload, 279, 1); }, 0, 161},
    {"booklet paper", 165, Cmd::pageStart, [](Trees& s) { value(s.root, 280, 55); }, 0, 46},
    // 170, 180: layout group 329.
    {"4 up", 170, Cmd::docStart, [](Trees& s) { value(group(s.payload, 329), 266, 4); }, 0, 173},
    {"1 up", 170, Cmd::pageStart, [](Trees& s) { value(group(s.root, 329), 266, 1); }, 0, 0},
    {"no layout group", 170, Cmd::pageStart, [](Trees& s) { value(s.root, 266, 4); }, 1, 0},
    {"layout 268", 180, Cmd::pageEnd, [](Trees& s) { value(group(s.root, 329), 268, 2); }, 0, 183},
    // 190, 191: stapling.
    {"stapling", 190, Cmd::docStart, [](Trees& s) { value(s.payload, 278, 3); }, 0, 3},
    {"staple option", 191, Cmd::pageStart, [](Trees& s) { value(s.root, 278, 0); value(s.root, 289, 5); }, 0, 197},
    {"staple option without 278", 191, Cmd::pageStart, [](Trees& s) { value(s.root, 289, 5); }, 1, 0},
    // 200: resolution.
    {"600 x 600 mode 2", 200, Cmd::pageStart, [](Trees& s) { resolution(s.payload, 600, 600, 2); }, 0, 204},
    {"300 x 300 mode 1", 200, Cmd::docStart, [](Trees& s) { resolution(s.payload, 300, 300, 1); }, 0, 201},
    {"1200 x 1200", 200, Cmd::pageEnd, [](Trees& s) { resolution(s.root, 1200, 1200, 7); }, 0, 203},
    {"1200 x 600", 200, Cmd::pageStart, [](Trees& s) { resolution(s.payload, 1200, 600, 1); }, 0, 1200},
    {"resolution incomplete", 200, Cmd::pageEnd,
     [](Trees& s) { GObject* g = group(s.root, 249); value(g, 323, 600); value(g, 324, 600); }, 1, 0},
    // 210: margins behind the gate.
    {"no gate", 210, Cmd::pageStart, [](Trees& s) { value(s.root, 442, 1); }, 0, 211},
    {"no gate at the document end", 210, Cmd::docEnd, [](Trees&) {}, 0, 211},
    {"gate, margins on", 210, Cmd::pageStart,
     [](Trees& s) { value(s.deviceGroup(), 444, 0); value(s.root, 442, 1); }, 0, 1},
    {"gate, margins -1", 210, Cmd::docStart,
     [](Trees& s) { value(s.deviceGroup(), 444, 1); value(s.payload, 442, -1); }, 0, 211},
    {"gate, margins missing", 210, Cmd::docStart, [](Trees& s) { value(s.deviceGroup(), 444, 1); }, 1, 0},
    // 220..240.
    {"fit to paper 1", 220, Cmd::docStart, [](Trees& s) { value(s.payload, 270, 1); }, 0, 1},
    {"fit to paper 5", 220, Cmd::pageStart, [](Trees& s) { value(s.root, 270, 5); }, 0, 0},
    {"fit companion", 224, Cmd::pageEnd, [](Trees& s) { value(s.root, 271, 1); }, 0, 1},
    {"scaling", 230, Cmd::pageStart, [](Trees& s) { value(s.root, 269, 150); }, 0, 150},
    {"copies", 240, Cmd::docStart, [](Trees& s) { value(s.payload, 291, 3); }, 0, 3},
    // 245: document copies, always answered.
    {"document copies 3", 245, Cmd::pageStart, [](Trees& s) { value(s.root, 247, 3); }, 0, 1},
    {"document copies 1", 245, Cmd::docStart, [](Trees& s) { value(s.root, 247, 1); }, 0, 0},
    {"document copies missing", 245, Cmd::pageEnd, [](Trees&) {}, 0, 0},
    {"document copies at the document end", 245, Cmd::docEnd, [](Trees& s) { value(s.root, 247, 3); }, 0, 0},
    // 250.
    {"fit target paper", 250, Cmd::pageStart, [](Trees& s) { value(s.root, 272, 8); }, 0, 40},
    // 260..264: device settings, whatever the command.
    {"device 239", 260, Cmd::docEnd, [](Trees& s) { value(s.deviceGroup(), 239, 1); }, 0, 1},
    {"device 308", 261, Cmd::none, [](Trees& s) { value(s.deviceGroup(), 308, 2); }, 0, 0},
    {"device 925", 262, Cmd::docEnd, [](Trees& s) { value(s.deviceGroup(), 925, 12); }, 0, 12},
    {"device 307", 263, Cmd::pageStart, [](Trees& s) { value(s.deviceGroup(), 307, 64); }, 0, 64},
    {"device 310", 264, Cmd::pageEnd, [](Trees& s) { value(s.deviceGroup(), 310, 1); }, 0, 1},
    {"device setting missing", 264, Cmd::pageEnd, [](Trees&) {}, 1, 0},
    {"no device group", 260, Cmd::pageEnd, [](Trees& s) { value(s.root, 239, 1); }, 1, 0},
    // 265.
    {"economy", 265, Cmd::docStart, [](Trees& s) { value(s.payload, 252, 2); }, 0, 2},
    // Command-dependent values during the document end (and with no
    // command) have no source.
    {"paper at the document end", 30, Cmd::docEnd, [](Trees& s) { value(s.root, 260, 1); }, 1, 0},
    {"copies at the document end", 240, Cmd::docEnd, [](Trees& s) { value(s.root, 291, 3); }, 1, 0},
    {"following media at the document end", 81, Cmd::docEnd, [](Trees& s) { text(s.root, 262, "Bond"); }, 1, 0},
    {"bin without a command", 130, Cmd::none, [](Trees& s) { value(s.root, 248, 4); }, 1, 0},
    // Unknown ids.
    {"99", 99, Cmd::pageStart, [](Trees&) {}, 3, 0},
    {"0", 0, Cmd::pageStart, [](Trees&) {}, 3, 0},
    {"266", 266, Cmd::pageStart, [](Trees&) {}, 3, 0},
};

TEST(ExtensionValues, EveryValueIdBySourceAndCommand) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.what) + " (value " + std::to_string(c.id) + ")");
        GPrinterData printer;
        auto* chain = new GPeripheralComposite("root", nullptr, nullptr, 353);
        auto* p = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
        p->insert(new FakeGenerator(classid::GPcl5e));
        chain->insert(p);
        printer.setRootPeripheral(chain);
        auto* root = new GAttributeComposite(360);
        printer.setSettingsRoot(root);
        GExtensionManager manager(printer);

        GCommandPtr command;
        switch (c.command) {
        case Cmd::docStart: command = GCommandPtr(new GDocumentStart(RWWString(u"d"), RWWString(u"p"), nullptr)); break;
        case Cmd::pageStart: command = GCommandPtr(new GPageStart(new GState(256), 0)); break;
        case Cmd::pageEnd: command = GCommandPtr(new GPageEnd(new GState(256), 0)); break;
        case Cmd::docEnd: command = GCommandPtr(new GDocumentEnd(RWWString(u"d"), RWWString(u"p"))); break;
        case Cmd::none: break;
        }
        Trees setup{root, command ? dynamic_cast<GState*>(command->payload()) : nullptr};
        if (command) {
            ASSERT_NE(setup.payload, nullptr);
        }
        GState scratch;  // what a command without attribute set writes to
        if (!setup.payload) setup.payload = &scratch;
        c.fill(setup);

        GExtensionSharedRecord& shared = *manager.sharedRecord();
        shared.settingsRoot = root;
        shared.command = command.get();
        shared.generator = printer.pageLanguagePeripheral();

        uint16_t out = 0xBEEF;
        EXPECT_EQ(QVDrv_GetValue(c.id, &out, &manager), c.answer);
        EXPECT_EQ(out, c.answer == 0 ? c.code : 0xBEEF);
    }
}

TEST(ExtensionValues, GeneratorClasses) {
    const std::pair<RWCollectableId, uint16_t> cases[] = {
        {classid::GKorval, 12}, {classid::GPcl5e, 11}, {classid::GPostScript, 0}};
    for (const auto& [kind, code] : cases) {
        GPrinterData printer;
        GExtensionManager manager(printer);
        FakeGenerator generator(kind);
        manager.sharedRecord()->generator = &generator;
        uint16_t out = 0;
        EXPECT_EQ(getExtensionValue(10, out, &manager), code ? 0 : 1) << kind;
        if (code) {
            EXPECT_EQ(out, code);
        }
    }
    GPrinterData printer;
    GExtensionManager manager(printer);
    uint16_t out = 0;
    EXPECT_EQ(getExtensionValue(10, out, &manager), 1);  // no generator
    EXPECT_EQ(getExtensionValue(10, out, nullptr), 1);    // no manager
}

TEST(ExtensionValues, CodeTables) {
    const std::pair<uint16_t, uint16_t> papers[] = {{1, 31},  {6, 32},  {8, 40},  {13, 42}, {14, 43}, {15, 41},
                                                    {16, 44}, {17, 34}, {21, 35}, {22, 36}, {23, 33}, {27, 37},
                                                    {39, 38}, {40, 39}, {41, 47}, {42, 48}, {43, 50}, {44, 49},
                                                    {55, 46}, {2, 59},  {0x4000, 59}, {16390, 59}, {0, 59}};
    for (const auto& [paper, code] : papers) EXPECT_EQ(paperCodeForPaperId(paper), code) << paper;

    const std::pair<const char*, uint16_t> types[] = {
        {"Plain", 89},      {"Preprinted", 90},  {"Letterhead", 88},   {"Transparency", 94}, {"Prepunched", 91},
        {"Labels", 87},     {"Bond", 84},        {"Recycled", 92},     {"Color", 86},        {"Card Stock", 85},
        {"Rough", 93},      {"Vellum", 95},      {"Heavy", 96},        {"Glossy", 97},       {"Gloss", 97},
        {"28lb Type1", 98}, {"28 lb Type1", 98}, {"28lb Type2", 99},   {"28 lb Type2", 99},  {"Envelope", 100},
        {"", 83},           {"plain", 83},       {"Plain ", 83},       {"Card", 83}};
    for (const auto& [name, code] : types) EXPECT_EQ(mediaTypeCode(RWCString(name)), code) << name;

    const std::pair<uint16_t, uint16_t> trays[] = {{1, 116},  {2, 126},  {3, 117},  {4, 127},  {5, 128},
                                                   {6, 115},  {13, 118}, {18, 114}, {19, 113}, {20, 119},
                                                   {21, 120}, {26, 125}, {7, 7},    {27, 27},  {0, 0}};
    for (const auto& [tray, code] : trays) EXPECT_EQ(trayCode(tray), code) << tray;
}

}  // namespace
