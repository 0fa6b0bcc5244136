// A whole job through a device whose settings come from the printer's
// stored defaults alone (no DEVMODE): the device is made from the PCL 5e
// model (chain, maps, stored groups, spooler forms), its settings root is
// what the settings half builds, and two pages run through the chain into
// a memory channel. The print stream read back must show the paper,
// orientation, copies and duplex the printer's defaults give; a variant of
// the model with other defaults must show those.
#include <gtest/gtest.h>

#include <string>

#include "driver/device.h"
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

// Makes a device from the description, builds its settings from the
// printer's defaults and prints two empty pages.
JobResult printTwoPages(const qvmodel::Description& description, GPeripheral* lastStage = nullptr) {
    JobResult result;
    qvtest::ModelPrinter printer("Defaults Printer", description);
    EXPECT_TRUE(printer.ok()) << printer.error();
    qvmodel::BuiltModel model;
    std::string error;
    EXPECT_TRUE(qvmodel::buildModel(description, model, error)) << error;
    if (!printer.ok() || !model.root) return result;

    // The channel's log outlives the device: a printer left in a document
    // (one that never ended there) closes its channel when it goes.
    qvtest::MemoryChannelRegistration channels;
    EXPECT_TRUE(channels.registered);
    ModelDevice device(printer.handle());
    GObject* chain = model.root->removeById(353);
    // The stage goes just before the printer at the chain's end.
    if (auto* composite = dynamic_cast<GPeripheralComposite*>(chain); composite && lastStage) {
        GObject* printer = composite->removeByClass(classid::GPrinter);
        composite->insert(lastStage);
        if (printer) composite->insert(printer);
    }
    device.setRootPeripheral(chain);
    device.setFormMap(model.root->removeById(191));
    device.setOsTrayMap(model.root->removeById(84));
    device.setSourceMap(model.root->removeById(194));
    GDeviceSettingsNT settings(device);
    device.setSettings(settings.currentSettings());
    EXPECT_NE(device.settings(), nullptr);
    device.loadJobSettings();

    device.startDocument();
    uint16_t status = device.submitDocumentStart();
    for (int page = 0; page < 2 && !status; ++page) {
        status = device.submit(device.createPageStart());
        if (!status) status = device.submit(device.createPageEnd());
    }
    if (!status) status = device.submit(device.createDocumentEnd());
    result.status = status;
    result.stream = channels.log.bytes;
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

}  // namespace
