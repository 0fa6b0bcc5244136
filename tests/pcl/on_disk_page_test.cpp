// A page of commands held in an on-disk command composite, closed, reopened
// from its file by a second composite and replayed through a printer with
// the PJL writer and the PCL 5e generator gives the very print stream the
// same page gives when it is sent directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "framework/association_list.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/selection_string.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/brush.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/paint.h"
#include "graphics/pen.h"
#include "graphics/pass_through_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl_ids.h"
#include "pcl/pjl.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/command_composite_on_disk.h"
#include "pipeline/printer.h"
#include "support/memory_channel.h"
#include "support/print_stream_reader.h"
#include "support/scratch_store.h"
#include "driver/driver_ids.h"
#include "framework/framework_ids.h"

namespace {

namespace fs = std::filesystem;
namespace s = pcl::setting;

constexpr int16_t kLetter = 2;

GObject* association(int16_t key, GObject* value) {
    return new MPersistentAssociation(new GValueAttribute(key, 0u), value);
}

GConfiguration* generatorConfiguration() {
    auto* config = new GConfiguration(198);
    auto* paper = new MAssociationList(driver::setting::kPaperList);
    paper->insert(association(kLetter, new GSelectionString("#1B&l2A", 2)));
    config->insert(paper);
    auto* group = new MPersistentComposite(driver::kCapabilityRecords);
    group->insert(new GCapabilities(driver::kCapPrinterFeatures, 16));
    config->insert(group);
    return config;
}

GConfiguration* pjlConfiguration() {
    auto* config = new GConfiguration(198);
    auto* paper = new MAssociationList(driver::setting::kPaperList);
    paper->insert(association(kLetter, new GSelectionString("LETTER", 2)));
    config->insert(paper);
    return config;
}

GMedia* letter() {
    return new GMedia("paper", GShortPair(5100, 6600), GShortPair(4900, 6400), GShortPair(100, 100), 0, kLetter, 600,
                      600, driver::kAttrPageMedia);
}

const uint8_t kPassThrough[] = {0x1B, '&', 'f', '0', 'S', 'h', 'i', 0x1B, '&', 'f', '1', 'S'};

GGraphicBundle* drawing() {
    auto* bundle = new GGraphicBundle;
    bundle->setPen(new GPen(4, new GColorPaint, graphics::kPenId));
    bundle->setBrush(new GBrush(new GColorPaint, graphics::kBrushId));
    return bundle;
}

// The commands of one page: start, two shapes, pass-through bytes, end.
std::vector<GCommand*> pageCommands() {
    auto* settings = new GState(graphics::kPageStateId);
    settings->insert(letter());
    settings->insert(new GValueAttribute(int16_t(0), objectid::kOrientation));
    auto* passThrough = new GPassThroughCommand(kPassThrough, sizeof kPassThrough, classid::GPcl5e);
    passThrough->makeDataPrivate();
    return {new GPageStart(settings, 0), new GRectangleGraphic(GRect16{100, 200, 900, 700}, drawing(), 1),
            new GRectangleGraphic(GRect16{1000, 1200, 1500, 2500}, drawing(), 2), passThrough, new GPageEnd};
}

class OnDiskPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(channels.registered);
        dir_ = scratch_.store();
    }
    // The page file is named with an engine path, in a scratch store.
    RWWString file() const { return RWWString(u"page.bin"); }

    // A whole job of one page; `send` hands the page to the printer.
    std::string job(const std::function<void(GPrinter&)>& send) {
        channels.log.clear();
        auto* printer = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
        GObjectPtr hold(printer);
        printer->insert(new GPJL("PJL", nullptr, pjlConfiguration(), pipeline::kJobControlChildId));
        printer->insert(new GPcl5e("PCL", nullptr, generatorConfiguration(), pipeline::kLanguageChildId));
        auto* jobState = new GState(graphics::kDocumentStateId);
        jobState->insert(letter());
        expectOk(*printer, new GDocumentStart(RWWString(u"Held"), RWCString("ann"), RWWString(u"LPT1:"), nullptr,
                                              jobState));
        send(*printer);
        expectOk(*printer, new GDocumentEnd(RWWString(u"Held"), RWWString(u"LPT1:")));
        return channels.log.bytes;
    }
    static void expectOk(GPrinter& printer, GCommand* cmd) {
        GCommandPtr result(printer.processCommand(cmd));
        auto* error = dynamic_cast<GErrorCommand*>(result.get());
        EXPECT_EQ(error ? error->errorCode() : 0, 0);
    }

    qvtest::MemoryChannelRegistration channels;
    qvtest::ScratchStore scratch_;
    fs::path dir_;
};

TEST_F(OnDiskPageTest, AStoredPageReplaysByteForByte) {
    const std::string direct = job([](GPrinter& printer) {
        for (GCommand* cmd : pageCommands()) expectOk(printer, cmd);
    });
    qvtest::PrintStreamReader reader(direct);
    ASSERT_TRUE(reader.errors().empty());
    ASSERT_EQ(reader.count(qvtest::PrintItemKind::Control, "\f"), 1u);
    ASSERT_NE(direct.find("hi"), std::string::npos);

    // Spool the page, close the composite and let it go (the file stays).
    {
        GCommandCompositeOnDisk spooled(file(), 0, 0);
        for (GCommand* cmd : pageCommands()) spooled.insertRef(GObjectPtr(cmd));
        spooled.insertRef(GObjectPtr(new GValueAttribute(int16_t(1), 5u)));  // not a command: ignored
        EXPECT_EQ(spooled.entries(), 5u);
        spooled.close();
        EXPECT_EQ(spooled.hasError(), 0);
    }
    ASSERT_TRUE(fs::exists(dir_ / "page.bin"));

    // A second composite reopens the file and the printer replays it.
    const std::string replayed = job([&](GPrinter& printer) {
        auto* page = new GCommandCompositeOnDisk(file(), 1, 0);
        page->close();
        expectOk(printer, page);
    });
    EXPECT_EQ(replayed, direct);
    EXPECT_FALSE(fs::exists(dir_ / "page.bin"));  // removed with its last handle
}

}  // namespace
