// A job's watermark statement: it chooses one of the printer's named
// watermarks in the DEVMODE's job settings, the device hands the named
// watermark's description to the watermark filter of its chain in the
// document start, and the filter asks the device for the watermark. This
// system's device draws none, so the pages print as without the statement.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "driver/pdev.h"
#include "entry/entry_points.h"
#include "filters/watermark_filter.h"
#include "framework/class_ids.h"
#include "framework/object_iterator.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "framework/attribute_composite.h"
#include "graphics/document_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "host_test_support.h"
#include "job_description.h"
#include "job_devmode.h"
#include "support/print_bench.h"
#include "support/driver_session.h"
#include "support/printer_fixture.h"
#include "watermark_list.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"

namespace {

namespace fs = std::filesystem;
using hosttest::quoted;

std::vector<job::DriverSetting> settingsOf(const std::string& text, std::string& error) {
    std::vector<job::DriverSetting> out;
    job::JobDescription job;
    if (!job::parseJob("watermark.job", text, job, error)) return out;
    for (const job::Statement& s : job.statements)
        if (const auto* d = std::get_if<job::DriverSetting>(&s.body)) out.push_back(*d);
    return out;
}

TEST(WatermarkStatement, ChoosesANamedWatermarkForEveryPageOrTheFirst) {
    std::string error;
    auto every = settingsOf("watermark \"Draft\"\npage\nendpage\n", error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(every.size(), 3u);
    EXPECT_EQ(every[0].id, 381u);
    EXPECT_EQ(every[0].value, 0) << "the named watermark applies";
    EXPECT_EQ(every[1].id, 382u);
    EXPECT_EQ(every[1].value, 0) << "every page";
    EXPECT_EQ(every[2].id, 383u);
    EXPECT_TRUE(every[2].isText);
    EXPECT_EQ(every[2].text, "Draft");
    for (const auto& s : every) EXPECT_EQ(s.group, 379u);

    auto first = settingsOf("watermark \"Confidential\" first\npage\nendpage\n", error);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1].value, 1) << "the first page only";

    auto off = settingsOf("watermark off\npage\nendpage\n", error);
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(off[0].value, 1);
    EXPECT_EQ(off[1].value, 2);

    for (const char* bad : {"watermark\n", "watermark Draft\n", "watermark \"Draft\" last\n", "watermark \"\"\n",
                            "watermark \"Dr\\\"aft\"\n", "page\nwatermark \"Draft\"\nendpage\n",
                            "watermark \"Draft\"\nwatermark \"Copy\"\n"}) {
        job::JobDescription job;
        std::string why;
        EXPECT_FALSE(job::parseJob("bad.job", bad, job, why)) << bad;
        EXPECT_NE(why.find("watermark"), std::string::npos) << why;
    }
}

// The driver in this process, on a printer of the default model whose
// DEVMODE carries the job's watermark statement.
class JobWatermark : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer_.ok()) << printer_.error();
        session_.emplace();
    }
    void TearDown() override {
        if (pdev_) DrvDisablePDEV(pdev_);
        session_.reset();
    }
    // The device of a PDEV enabled with the printer's DEVMODE changed by
    // the statement.
    GDeviceNT* deviceFor(const std::string& statement, const watermarks::Watermark* described = nullptr) {
        std::string error;
        std::vector<job::DriverSetting> settings = settingsOf(statement + "page\nendpage\n", error);
        EXPECT_EQ(error, "");
        const std::u16string name(printer_.name().begin(), printer_.name().end());
        dm_ = devmode::printerDevMode(printer_.handle(), name);
        std::optional<job::Duplex> duplex;
        for (const job::DriverSetting& s : settings) {
            std::string why;
            EXPECT_TRUE(devmode::applySetting(dm_, s, duplex, &why));
            EXPECT_EQ(why, "");
        }
        if (described) {
            std::string why;
            EXPECT_TRUE(watermarks::describe(dm_, *described, why)) << why;
        }
        std::u16string deviceName = name;
        char16_t port[] = u"FILE:";
        DEVINFO info{};
        pdev_ = DrvEnablePDEV(reinterpret_cast<DEVMODEW*>(dm_.data()), port, 0, nullptr, 0, nullptr, sizeof info,
                              &info, printer_.device(), deviceName.data(), printer_.handle());
        return pdev_ ? driver::deviceOfPdev(pdev_) : nullptr;
    }

    GOSFactoryNT factory_;
    qvtest::ModelPrinter printer_;
    std::optional<qvtest::DriverSession> session_;
    devmode::Bytes dm_;
    DHPDEV pdev_ = nullptr;
};

// The DEVMODE's choice reaches the device's job settings, and the model
// names that watermark with a description the filter reads. This system's
// device hands no job profile on: the document start's 379 says "none",
// and the filter stays off.
TEST_F(JobWatermark, TheChoiceReachesTheDeviceWhichHandsNoWatermarkOn) {
    GDeviceNT* device = deviceFor("watermark \"Confidential\" first\n");
    ASSERT_NE(device, nullptr);
    GAttributeComposite* job = device->settingsGroup(364);
    GObject* choice = job ? job->findById(379) : nullptr;
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(framework::valueOr(choice, 381, -1), 0);
    EXPECT_EQ(framework::valueOr(choice, 382, -1), 1);
    auto* name = dynamic_cast<GStringAttribute*>(choice->findById(383));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->value() == RWCString("Confidential"));

    auto* filter = dynamic_cast<GWatermarkFilter*>(device->rootPeripheral()->findByClass(classid::GWatermarkFilter));
    ASSERT_NE(filter, nullptr) << "the model's chain holds the watermark filter";
    GCommandPtr start(device->createDocumentStart(RWWString(u"Watermark"), RWWString(u"FILE:")));
    ASSERT_TRUE(start);
    GObject* handedOn = start->payload() ? start->payload()->findById(379) : nullptr;
    ASSERT_NE(handedOn, nullptr);
    EXPECT_EQ(framework::valueOr(handedOn, 382, -1), 2) << "no job profile";
    EXPECT_EQ(handedOn->findById(385), nullptr);
    GCommandPtr(filter->processCommand(start.get()));
    EXPECT_EQ(filter->mode(), filters::kWatermarkOff);
    EXPECT_FALSE(filter->isActive());
    filter->reset();

    // What a device that hands the chosen profile on (the device base)
    // gives the filter: the model's watermark, on the first page.
    GObject* profile = device->GDevice::collectJobSettings();
    ASSERT_NE(profile, nullptr);
    profile->setId(379);
    auto* settings = new GState(246);
    settings->insert(profile);
    GCommandPtr named(new GDocumentStart(RWWString(u"Watermark"), RWCString("user"), RWWString(u"FILE:"), device,
                                         settings, 0));
    GCommandPtr(filter->processCommand(named.get()));
    EXPECT_EQ(filter->mode(), filters::kWatermarkFirstPage);
    const GWatermarkDescription& d = filter->description();
    EXPECT_TRUE(d.text == RWWString(u"CONFIDENTIAL"));
    EXPECT_EQ(d.textLength, 12);
    EXPECT_TRUE(d.faceName == RWWString(u"Arial"));
    EXPECT_EQ(d.pointSize, 60);
    EXPECT_EQ(d.weight, 700);
    // Red at tint level 200: a light red.
    EXPECT_EQ(d.colour.red(), 255);
    EXPECT_EQ(d.colour.green(), 200);
    EXPECT_EQ(d.colour.blue(), 200);
    // The first page's end asks this device for the watermark: it answers
    // none, and the page end goes on alone.
    GCommandPtr(filter->processCommand(new GPageStart(nullptr, 0)));
    GCommandPtr end(new GPageEnd(0u));
    GCommandPtr out(filter->processCommand(end.get()));
    EXPECT_EQ(out.get(), end.get());
    filter->reset();
}

// The named watermark's description, as the printer keeps it from its
// model, fills the job's watermark settings (as a print dialog does): a
// device that drew watermarks gets its text, face, size and colour, not
// empty settings.
TEST_F(JobWatermark, TheNamedWatermarksDescriptionFillsTheJobsSettings) {
    std::vector<watermarks::Watermark> list;
    std::string error;
    ASSERT_TRUE(watermarks::parseList("Confidential\t385=\"CONFIDENTIAL\"\t386=\"Arial\"\t390=60\t403=200\t398=255"
                                      "\t399=0\t400=0\n",
                                      list, error))
        << error;
    ASSERT_EQ(list.size(), 1u);
    auto textOf = [](GObject* group, uint32_t id) {
        auto* text = dynamic_cast<GStringAttribute*>(group ? group->findById(id) : nullptr);
        return text ? std::string(text->value().data()) : std::string("(none)");
    };
    for (const bool described : {false, true}) {
        SCOPED_TRACE(described ? "described" : "the choice alone");
        if (pdev_) DrvDisablePDEV(pdev_);
        pdev_ = nullptr;
        GDeviceNT* device = deviceFor("watermark \"Confidential\"\n", described ? &list[0] : nullptr);
        ASSERT_NE(device, nullptr);
        GAttributeComposite* job = device->settingsGroup(364);
        GObject* settings = job ? job->findById(watermarks::kSettingsGroup) : nullptr;
        ASSERT_NE(settings, nullptr);
        if (!described) {
            EXPECT_NE(textOf(settings, 385), "CONFIDENTIAL") << "the text is the description's only";
            continue;
        }
        EXPECT_EQ(textOf(settings, 385), "CONFIDENTIAL");
        EXPECT_EQ(textOf(settings, 386), "Arial");
        EXPECT_EQ(framework::valueOr(settings, 390, -1), 60);
        EXPECT_EQ(framework::valueOr(settings, 403, -1), 200);
        EXPECT_EQ(framework::valueOr(settings, 398, -1), 255);
        EXPECT_EQ(framework::valueOr(settings, 400, -1), 0);
    }
    // A description the settings cannot take names the watermark and the
    // setting, and the job stops on it.
    ASSERT_TRUE(watermarks::parseList("Odd\t385=\"" + std::string(100, 'x') + "\"\n", list, error)) << error;
    devmode::Bytes dm = dm_;
    std::string why;
    EXPECT_FALSE(watermarks::describe(dm, list[0], why));
    EXPECT_NE(why.find("\"Odd\" (its setting 385)"), std::string::npos) << why;
}

// The list as the printer's folder keeps it: every line a watermark of a
// name and settings, anything else refused with its line.
TEST(WatermarkList, ReadsWatermarksAndRefusesWhatIsNone) {
    std::vector<watermarks::Watermark> list;
    std::string error;
    ASSERT_TRUE(watermarks::parseList("Draft\t385=\"DRAFT\"\t390=-72\n\nCopy\n", list, error)) << error;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Draft");
    ASSERT_EQ(list[0].settings.size(), 2u);
    EXPECT_TRUE(list[0].settings[0].isText);
    EXPECT_EQ(list[0].settings[0].text, "DRAFT");
    EXPECT_EQ(list[0].settings[1].value, -72);
    EXPECT_TRUE(list[1].settings.empty()) << "a printer made before the descriptions were kept";
    EXPECT_EQ(watermarks::listText(list), "Draft\t385=\"DRAFT\"\t390=-72\nCopy\n");
    std::string many;
    for (int i = 0; i < 1025; ++i) many += "W" + std::to_string(i) + "\n";
    std::string settings = "Busy";
    for (int i = 0; i < 65; ++i) settings += "\t" + std::to_string(400 + i) + "=1";
    const struct {
        std::string text, error;
    } bad[] = {
        {"Draft\t385\n", "line 1: a setting that is not ID=VALUE"},
        {"Draft\n\tx=1\n", "line 2: a name of 1 to 63 bytes"},
        {std::string(64, 'N') + "\n", "line 1: a name of 1 to 63 bytes"},
        {"Draft\t0=1\n", "line 1: a setting that is not ID=VALUE"},
        {"Draft\t70000=1\n", "line 1: a setting that is not ID=VALUE"},
        {"Draft\t390=40000\n", "line 1: setting 390: a value that is not a number from -32768 to 32767"},
        {"Draft\t390=1-2\n", "line 1: setting 390: a value that is not a number"},
        {"Draft\t385=\"open\n", "line 1: setting 385: a text that is not quoted"},
        {"Draft\t385=\"" + std::string(256, 'x') + "\"\n", "line 1: setting 385: a text that is not quoted or is longer"},
        {"Dr\x1b" "aft\n", "line 1: a control character"},
        {many, "line 1025: more than 1024 watermarks"},
        {settings + "\n", "line 1: more than 64 settings"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_FALSE(watermarks::parseList(c.text, list, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(list.empty());
    }
    list.assign(14, watermarks::Watermark{"W", {}});
    EXPECT_EQ(watermarks::quotedNames(list), "\"W\", \"W\", \"W\", \"W\", \"W\", \"W\", \"W\", \"W\", \"W\", \"W\", \"W\", \"W\" and 2 more");
}

// A text setting given again replaces the first; a text that would end or
// escape its quotes in the settings is refused and changes nothing.
TEST_F(JobWatermark, ATextSettingIsReplacedAndAnUnsafeOneRefused) {
    const std::u16string name(printer_.name().begin(), printer_.name().end());
    devmode::Bytes dm = devmode::printerDevMode(printer_.handle(), name);
    std::string why;
    ASSERT_TRUE(devmode::setDriverText(dm, 383, "Draft", why, 379)) << why;
    ASSERT_TRUE(devmode::setDriverText(dm, 383, "Copy", why, 379)) << why;
    const devmode::Bytes before = dm;
    for (const std::string& bad : {std::string("a\"b"), std::string("a\\b"), std::string("a\nb"), std::string(64, 'x')}) {
        why.clear();
        EXPECT_FALSE(devmode::setDriverText(dm, 383, bad, why, 379));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(dm, before);
    }
    EXPECT_FALSE(devmode::setDriverText(dm, 383, "Copy", why, 4242)) << "no such group";
    std::u16string deviceName = name;
    char16_t port[] = u"FILE:";
    DEVINFO info{};
    pdev_ = DrvEnablePDEV(reinterpret_cast<DEVMODEW*>(dm.data()), port, 0, nullptr, 0, nullptr, sizeof info, &info,
                          printer_.device(), deviceName.data(), printer_.handle());
    GDeviceNT* device = pdev_ ? driver::deviceOfPdev(pdev_) : nullptr;
    ASSERT_NE(device, nullptr);
    GAttributeComposite* job = device->settingsGroup(364);
    GObject* choice = job ? job->findById(379) : nullptr;
    auto* chosen = dynamic_cast<GStringAttribute*>(choice ? choice->findById(383) : nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->value() == RWCString("Copy"));
}

TEST_F(JobWatermark, WithoutTheStatementOrWithAnUnknownNameTheFilterStaysOff) {
    for (const char* statement : {"", "watermark off\n", "watermark \"No Such Watermark\"\n"}) {
        if (pdev_) DrvDisablePDEV(pdev_);
        pdev_ = nullptr;
        GDeviceNT* device = deviceFor(statement);
        ASSERT_NE(device, nullptr) << statement;
        auto* filter = dynamic_cast<GWatermarkFilter*>(device->rootPeripheral()->findByClass(classid::GWatermarkFilter));
        ASSERT_NE(filter, nullptr);
        GCommandPtr start(device->createDocumentStart(RWWString(u"Plain"), RWWString(u"FILE:")));
        GCommandPtr(filter->processCommand(start.get()));
        EXPECT_EQ(filter->mode(), filters::kWatermarkOff) << statement;
        EXPECT_FALSE(filter->isActive()) << statement;
        filter->reset();
    }
}

// Through qvprint: a watermark job prints the pages the job prints without
// the statement, byte for byte.
TEST(QvprintWatermark, AWatermarkJobPrintsItsPagesUnchanged) {
    hosttest::Store store;
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create office").status, 0);
    const std::string pages = "page\ntext 300 300 \"Quarterly figures\"\nrect 300 600 2000 400 gray 50\nendpage\n";
    std::string streams[2];
    int n = 0;
    for (const std::string& head : {std::string("job \"W\"\nwatermark \"Draft\"\n"), std::string("job \"W\"\n")}) {
        const fs::path job = store.path() / "w.job";
        std::ofstream(job) << head << pages << pages;
        const fs::path out = store.path() / "w.prn";
        const hosttest::Outcome run =
            hosttest::qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " + quoted(out.string()));
        ASSERT_EQ(run.status, 0) << run.out;
        // The watermark job is told, in one line, that its pages came out
        // without the watermark; the other says nothing.
        EXPECT_EQ(run.out, n == 0 ? "qvprint: " + job.string() + ":2: warning: watermark \"Draft\": the pages printed without it: the "
                                                   "printer's device draws no watermarks\n"
                                  : std::string())
            << run.out;
        streams[n++] = hosttest::readFile(out);
    }
    EXPECT_FALSE(streams[0].empty());
    EXPECT_EQ(streams[0], streams[1]);
}

TEST(QvprintWatermark, TheExamplePrints) {
    hosttest::Store store;
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create office").status, 0);
    const fs::path out = store.path() / "memo.prn";
    const hosttest::Outcome run = hosttest::qvprint(store.storeOption() + " print " +
                                                    quoted(hosttest::sourceDir() + "/examples/watermark.job") +
                                                    " -o " + quoted(out.string()));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    EXPECT_EQ(hosttest::printedPages(pcl6, out, 50).size(), 2u);
}

}  // namespace
