// A whole job through a device whose settings come from the printer's
// stored defaults alone (no DEVMODE): the device is made from the PCL 5e
// model (chain, maps, stored groups, spooler forms), its settings root is
// what the settings half builds, and two pages run through the chain into
// a memory channel. The print stream read back must show the paper,
// orientation, copies and duplex the printer's defaults give; a variant of
// the model with other defaults must show those.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "driver/device.h"
#include "graphics/bitmap.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/color.h"
#include "graphics/graphic_bundle.h"
#include "graphics/mapped_attribute.h"
#include "graphics/paint.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "pcl/pcl5e.h"
#include "pclxl/korval.h"
#include "pipeline/output_stream.h"
#include "pipeline/printer.h"
#include "postscript/post_script.h"
#include "postscript/pslib_context.h"
#include "runtime/heap.h"
#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/media.h"
#include "graphics/command.h"
#include "graphics/no_command.h"
#include "pipeline/peripheral_composite.h"
#include "support/memory_channel.h"
#include "support/print_stream_reader.h"
#include "support/printer_fixture.h"
#include "winnt/device_settings_nt.h"
#include "winnt/os_factory_nt.h"

namespace {

using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;

// The device base over a model printer of the engine's store.
class ModelDevice : public GDevice {
public:
    explicit ModelDevice(HANDLE printer) : printer_(printer) {}
    HANDLE printerHandle() const override { return printer_; }

    // What the NT device's StartDoc records.
    void startDocument() {
        documentName_ = RWWString(u"Defaults");
        jobPortName_ = RWWString(u"FILE:");
        documentStartPending_ = 1;
        state_ = driver::kDeviceInDocument;
    }

private:
    HANDLE printer_;
};

// A stage that takes what it is given and never hands it on: the fault of
// a page filter that holds a document back and loses it. From `from` on
// (a page end, or the document end) it answers a GNoCommand.
class LosingStage : public GPeripheral {
public:
    explicit LosingStage(RWCollectableId from) : GPeripheral("losing", nullptr, nullptr, 0), from_(from) {}
    LosingStage(const LosingStage& other) : GPeripheral(other), from_(other.from_) {}
    GObject* newSpecies() const override { return new LosingStage(from_); }
    GObject* copy() const override { return new LosingStage(*this); }

    GCommandPtr filterCommand(GCommandPtr& cmd) override {
        if (cmd && cmd->isA() == from_) losing_ = true;
        if (losing_ && cmd && cmd->isA() != classid::GDocumentStart) {
            if (cmd->isA() == classid::GDocumentEnd && from_ == classid::GPageEnd) return cmd;
            return GCommandPtr(new GNoCommand);
        }
        return GPeripheral::filterCommand(cmd);
    }

private:
    RWCollectableId from_;
    bool losing_ = false;
};

struct JobResult {
    uint16_t status = 0xFFFF;
    std::string stream;
};

// A device made from a model description whose settings come from the
// printer's defaults, writing into a memory channel; `lastStage`, when
// given, goes just before the printer at the chain's end.
class ModelJob {
public:
    explicit ModelJob(const qvmodel::Description& description, GPeripheral* lastStage = nullptr)
        : printer_("Defaults Printer", description) {
        EXPECT_TRUE(printer_.ok()) << printer_.error();
        std::string error;
        EXPECT_TRUE(qvmodel::buildModel(description, model_, error)) << error;
        EXPECT_TRUE(channels.registered);
        if (!printer_.ok() || !model_.root) {
            delete lastStage;
            return;
        }
        device_ = std::make_unique<ModelDevice>(printer_.handle());
        GObject* chain = model_.root->removeById(353);
        // The stage goes just before the printer at the chain's end.
        if (auto* composite = dynamic_cast<GPeripheralComposite*>(chain); composite && lastStage) {
            GObject* printer = composite->removeByClass(classid::GPrinter);
            composite->insert(lastStage);
            if (printer) composite->insert(printer);
        }
        device_->setRootPeripheral(chain);
        device_->setFormMap(model_.root->removeById(191));
        device_->setOsTrayMap(model_.root->removeById(84));
        device_->setSourceMap(model_.root->removeById(194));
        settings_ = std::make_unique<GDeviceSettingsNT>(*device_);
        device_->setSettings(settings_->currentSettings());
        EXPECT_NE(device_->settings(), nullptr);
        device_->loadJobSettings();
    }

    bool ok() const { return device_ != nullptr; }
    ModelDevice& device() { return *device_; }

    // The channel's log outlives the device: a printer left in a document
    // (one that never ended there) closes its channel when it goes.
    qvtest::MemoryChannelRegistration channels;

private:
    qvtest::ModelPrinter printer_;
    qvmodel::BuiltModel model_;
    std::unique_ptr<ModelDevice> device_;
    std::unique_ptr<GDeviceSettingsNT> settings_;
};

// Makes a device from the description, builds its settings from the
// printer's defaults and prints two empty pages.
JobResult printTwoPages(const qvmodel::Description& description, GPeripheral* lastStage = nullptr) {
    JobResult result;
    ModelJob job(description, lastStage);
    if (!job.ok()) return result;
    ModelDevice& device = job.device();
    device.startDocument();
    uint16_t status = device.submitDocumentStart();
    for (int page = 0; page < 2 && !status; ++page) {
        status = device.submit(device.createPageStart());
        if (!status) status = device.submit(device.createPageEnd());
    }
    if (!status) status = device.submit(device.createDocumentEnd());
    result.status = status;
    result.stream = job.channels.log.bytes;
    return result;
}

std::vector<std::string> pjlLines(const PrintStreamReader& reader) {
    std::vector<std::string> lines;
    for (const auto& item : reader.items())
        if (item.kind == PrintItemKind::Pjl) lines.push_back(item.text);
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

class DeviceJobTest : public ::testing::Test {
protected:
    GOSFactoryNT factory_;
};

TEST_F(DeviceJobTest, TheStoredDefaultsGiveLetterPortraitOneCopySimplex) {
    qvmodel::Description description;
    std::string error;
    ASSERT_TRUE(qvtest::readModel(description, error)) << error;
    const JobResult job = printTwoPages(description);
    ASSERT_EQ(job.status, 0);
    PrintStreamReader reader(job.stream);
    EXPECT_TRUE(reader.errors().empty()) << qvtest::printable(job.stream);

    // Job control: simplex on Letter, then PCL.
    const auto lines = pjlLines(reader);
    for (const char* line : {"@PJL SET DUPLEX=OFF", "@PJL SET PAPER=LETTER", "@PJL SET RESOLUTION=600",
                             "@PJL ENTER LANGUAGE=PCL"})
        EXPECT_TRUE(hasLine(lines, line)) << line << "\n" << qvtest::printable(job.stream);
    // Two pages on Letter in portrait, one copy each.
    EXPECT_EQ(reader.pclValues("&lA"), (std::vector<double>{2})) << qvtest::printable(job.stream);
    EXPECT_EQ(reader.pclValues("&lO"), (std::vector<double>{0, 0}));
    EXPECT_EQ(reader.pclValues("&lX"), (std::vector<double>{1, 1}));
    EXPECT_EQ(reader.count(PrintItemKind::Control, "\f"), 2u);
}

// A stage that takes the document and never hands it on (or hands on its
// end without the pages) leaves an empty or unfinished stream: the
// document end fails the job instead of passing it as printed.
TEST_F(DeviceJobTest, ADocumentLostOnItsWayToThePrinterFailsTheJob) {
    qvmodel::Description description;
    std::string error;
    ASSERT_TRUE(qvtest::readModel(description, error)) << error;
    EXPECT_EQ(printTwoPages(description).status, 0);
    for (RWCollectableId from : {classid::GPageStart, classid::GPageEnd, classid::GDocumentEnd}) {
        const JobResult job = printTwoPages(description, new LosingStage(from));
        EXPECT_EQ(job.status, driver::status::kPagesLost) << from << "\n" << qvtest::printable(job.stream);
    }
}

TEST_F(DeviceJobTest, AVariantWithOtherDefaultsGivesA4LandscapeTwoCopiesLongEdge) {
    std::string text, error;
    ASSERT_TRUE(qvtest::readModelText(text, error)) << error;
    // The printer's stored defaults: A4 named by paper id, landscape,
    // long-edge duplex, two copies.
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("media 259 1", "value 260 23");
    replace("value 253 0              # simplex", "value 253 2");
    replace("value 265 0              # portrait", "value 265 90");
    replace("value 291 1          # copies", "value 291 2");
    qvmodel::Description description;
    ASSERT_TRUE(qvmodel::parseDescription(text, description, error)) << error;

    const JobResult job = printTwoPages(description);
    ASSERT_EQ(job.status, 0);
    PrintStreamReader reader(job.stream);
    EXPECT_TRUE(reader.errors().empty()) << qvtest::printable(job.stream);
    const auto lines = pjlLines(reader);
    for (const char* line : {"@PJL SET DUPLEX=ON", "@PJL SET BINDING=LONGEDGE", "@PJL SET PAPER=A4"})
        EXPECT_TRUE(hasLine(lines, line)) << line << "\n" << qvtest::printable(job.stream);
    EXPECT_EQ(reader.pclValues("&lA"), (std::vector<double>{26})) << qvtest::printable(job.stream);
    EXPECT_EQ(reader.pclValues("&lO"), (std::vector<double>{1, 1}));
    EXPECT_EQ(reader.pclValues("&lX"), (std::vector<double>{2, 2}));
    EXPECT_EQ(reader.count(PrintItemKind::Control, "\f"), 2u);
}

// A write that fails inside an attribute handler (the pen, the brush and
// its pattern, the line cap and join, the raster operation, the colour map
// and halftone selections) fails the drawing that carried the attribute,
// in every page language: the generator's buffer is filled to two bytes
// short of full, so the attribute's own bytes make the write that fails.
// The job is aborted at once, and its output stays stopped: nothing after
// the failed write reaches the channel.
TEST_F(DeviceJobTest, AWriteFailingInAnAttributeHandlerFailsTheDrawing) {
    struct Attribute {
        const char* name;
        std::function<void(GGraphicBundle&)> change;
    };
    auto grey = [](uint8_t level) { return new GColorPaint(new GRGBColor(level, level, level, graphics::kOpaque)); };
    auto pattern = [] {
        std::vector<uint8_t> rows(32, 0);  // 8 x 8, one bit a pixel, rows of 4 bytes
        for (int y = 0; y < 8; ++y) rows[4 * y] = static_cast<uint8_t>(0x81 >> (y % 4));
        auto* bits = static_cast<uint8_t*>(runtime::malloc(rows.size()));
        std::copy(rows.begin(), rows.end(), bits);
        GBitmap bitmap(1, bits, static_cast<uint32_t>(rows.size()), 4, 0, 0, 8, 8, 1, 1, graphics::kColorOrderRGB,
                       graphics::kCompressionNone, nullptr, 0);
        return new GRasterPaint(bitmap, 0, 0);
    };
    const Attribute attributes[] = {
        {"pen width", [&](GGraphicBundle& b) { b.setPen(new GPen(40, grey(0))); }},
        {"pen colour", [&](GGraphicBundle& b) { b.setPen(new GPen(4, grey(128))); }},
        {"grey brush", [&](GGraphicBundle& b) { b.setBrush(new GBrush(grey(100))); }},
        {"pattern brush", [&](GGraphicBundle& b) { b.setBrush(new GBrush(pattern())); }},
        {"pattern pen", [&](GGraphicBundle& b) { b.setPen(new GPen(4, pattern())); }},
        {"cap", [](GGraphicBundle& b) { b.setCap(new GCap(graphics::kCapSquare)); }},
        {"join", [](GGraphicBundle& b) { b.setJoint(new GJoint(graphics::kJoinBevel)); }},
        {"raster operation", [](GGraphicBundle& b) { b.setRasterOperation(new GRasterOperation(0x5A, 0)); }},
        {"colour map", [](GGraphicBundle& b) { b.insert(new GColorMap(graphics::kDefaultColorMap + 1, 0u)); }},
        {"halftone", [](GGraphicBundle& b) { b.insert(new GHalftone(graphics::kDefaultHalftone + 1, 0u)); }},
    };
    // The bundle of the first rectangle: what the second changes from.
    auto bundleWith = [&](const std::function<void(GGraphicBundle&)>& change) {
        auto* bundle = new GGraphicBundle;
        bundle->setPen(new GPen(4, grey(0)));
        bundle->setBrush(new GBrush(grey(0)));
        bundle->setCap(new GCap(graphics::kCapRound));
        bundle->setJoint(new GJoint(graphics::kJoinRound));
        bundle->setRasterOperation(new GRasterOperation(0xCC, 0));
        bundle->insert(new GColorMap(graphics::kDefaultColorMap, 0u));
        bundle->insert(new GHalftone(graphics::kDefaultHalftone, 0u));
        if (change) change(*bundle);
        return bundle;
    };
    // Fills the generator's buffer to two bytes short of full.
    auto fillBuffer = [](GPeripheral* language) {
        static const uint8_t spaces[8192] = {};
        if (auto* pcl = dynamic_cast<GPcl5e*>(language)) {
            GOutputStream* s = pcl->stream();
            outputStreamWrite(s, spaces, s->free - 2);
            return s->free == 2;
        }
        if (auto* xl = dynamic_cast<GKorval*>(language)) {
            GOutputStream* s = xl->stream();
            outputStreamWrite(s, spaces, s->free - 2);
            return s->free == 2;
        }
        if (auto* ps = dynamic_cast<GPostScript*>(language); ps && ps->context()) {
            GPslibContext& c = *ps->context();
            c.writeBytes(spaces, static_cast<size_t>(GPslibContext::kCapacity - c.length() - 2));
            return c.length() == GPslibContext::kCapacity - 2;
        }
        return false;
    };
    for (const char* model : {"pcl5e-600", "pclxl-600", "ps-600"}) {
        qvmodel::Description description;
        std::string error;
        ASSERT_TRUE(qvtest::readModel(description, error, model)) << error;
        // One device, a document for each attribute: the chain is reset at
        // each document start after a failed one.
        ModelJob job(description);
        ASSERT_TRUE(job.ok());
        ModelDevice& device = job.device();
        for (const Attribute& attribute : attributes) {
            SCOPED_TRACE(std::string(model) + ": " + attribute.name);
            job.channels.log.failWrite = 0;
            device.startDocument();
            ASSERT_EQ(device.submitDocumentStart(), 0);
            ASSERT_EQ(device.submit(device.createPageStart()), 0);
            ASSERT_EQ(device.submitGraphic(new GRectangleGraphic(GRect16{100, 100, 900, 700}, bundleWith({}))), 0);
            ASSERT_NE(device.chainPrinter(), nullptr);
            ASSERT_TRUE(fillBuffer(device.chainPrinter()->languageChild()));
            qvtest::MemoryChannelLog& log = job.channels.log;
            log.failWrite = log.writes + 1;
            log.failStatus = driver::status::kDiskFull;
            const std::size_t written = log.bytes.size();
            EXPECT_NE(device.submitGraphic(
                          new GRectangleGraphic(GRect16{1000, 1000, 1900, 1700}, bundleWith(attribute.change))),
                      0);
            EXPECT_EQ(log.writes, log.failWrite);
            EXPECT_EQ(device.state(), driver::kDeviceAborted);
            EXPECT_EQ(log.bytes.size(), written);
        }
    }
}

}  // namespace
