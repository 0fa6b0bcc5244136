// The fonts stored in the printer data's "AddedFonts" reach the
// page-language generator's font lists at every document start of a job
// run through the driver's entry points: their lists go in front of the
// model's resident fonts, and a list the value no longer holds goes again.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "driver/pdev.h"
#include "engine/testing.h"
#include "fonts/device_font_list.h"
#include "pipeline/pdl_peripheral.h"
#include "platform/platform_ids.h"
#include "support/driver_session.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_provider.h"

namespace {

// Runs several documents through the driver on one open surface and compares the generator's font
// list ids after each document start. A composite of lists is stored as the printer's value, the
// start merges it, and the ids are read back in order. The generator keeps its lists between
// documents, so each table row builds on the one before it and the order of the rows matters.
constexpr uint32_t kResidentList = 415;
constexpr uint32_t kDiskFonts = 420;
constexpr uint32_t kFlashFonts = 418;

// Builds a list holding a single font, with the face used for both names. A failed append is
// reported, but the list is still returned.
GDeviceFontList* diskList(uint32_t id, const char* face) {
    auto* list = new GDeviceFontList(id);
    const uint32_t sets[] = {4};
    EXPECT_TRUE(list->append(GDeviceFontDescription(face, face, 4, sets, 1, 400, 0, 0, 0, 1, 0, 0,
                                                    fonts::kLocationDisk)));
    return list;
}

class AddedFontsJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer_.ok()) << printer_.error();
        // The session starts only once the printer is known to be good, which is why it is
        // optional. If the check above fails it stays empty, and the reset in TearDown does
        // nothing.
        session_.emplace();
        ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), (printer_.store() + "/job.prn").c_str()), 1);
    }
    void TearDown() override {
        // The output is detached while the session is still running, in the reverse order of
        // SetUp.
        QVEng_SetPrinterOutput(printer_.handle(), nullptr);
        session_.reset();
    }

    // The ids of the generator's font lists, in order.
    static std::vector<uint32_t> listIds(GDeviceNT& device) {
        std::vector<uint32_t> ids;
        auto* generator = dynamic_cast<GPdlPeripheral*>(device.pageLanguagePeripheral());
        GDeviceFontListComposite* lists = generator ? generator->deviceFonts() : nullptr;
        // Without a generator or its lists the result is empty, which matches no table row, since
        // each one expects at least the resident list.
        if (!lists) return ids;
        for (uint32_t i = 0; i < lists->listCount(); ++i) ids.push_back(lists->at(i)->id());
        return ids;
    }

    GOSFactoryNT factory_;
    qvtest::ModelPrinter printer_;
    std::optional<qvtest::DriverSession> session_;
};

TEST_F(AddedFontsJobTest, DocumentStartsMergeTheAddedFonts) {
    qvtest::EnginePdev engine(printer_);
    SURFOBJ* surface = engine.open();
    ASSERT_NE(surface, nullptr);
    GDeviceNT* device = engine.device();
    ASSERT_NE(device, nullptr);

    const RWWString value(driver::kAddedFontsValue);
    const struct {
        const char* what;
        std::vector<GDeviceFontList*> added;  // none: no value at all
        // Tells a missing value from an empty one: the first row stores nothing, while the last
        // stores a composite without lists, which must remove those added earlier.
        bool store;
        std::vector<uint32_t> expected;
    } documents[] = {
        {"no added fonts", {}, false, {kResidentList}},
        {"a disk list goes in front", {diskList(kDiskFonts, "Garamond Disk")}, true, {kDiskFonts, kResidentList}},
        {"a second list too, the first replaced",
         {diskList(kDiskFonts, "Other"), diskList(kFlashFonts, "Flash")}, true,
         {kFlashFonts, kDiskFonts, kResidentList}},
        {"lists the value lacks go", {diskList(kFlashFonts, "Flash")}, true, {kFlashFonts, kResidentList}},
        {"an empty value takes every added list away", {}, true, {kResidentList}},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.what);
        if (d.store) {
            // Lives only inside this block, so by the document start the lists have to come from
            // the stored value and not from this object.
            GDeviceFontListComposite added;
            for (GDeviceFontList* list : d.added) added.addList(list);
            ASSERT_EQ(factory_.storeObject(device, value, &added), 1);
        }
        ASSERT_TRUE(DrvStartDoc(surface, nullptr, 1));
        // Read straight after the start, before any page. In the third row 420 is added before
        // 418, yet 418 must come out in front.
        EXPECT_EQ(listIds(*device), d.expected);
        // One page and a proper end complete the job, so the next row can start a new document on
        // the same surface. A failure stops the test, because later rows rely on this state.
        ASSERT_TRUE(DrvStartPage(surface));
        ASSERT_TRUE(DrvSendPage(surface));
        ASSERT_TRUE(DrvEndDoc(surface, 0));
    }
    auto* generator = dynamic_cast<GPdlPeripheral*>(device->pageLanguagePeripheral());
    ASSERT_NE(generator, nullptr);
    GDeviceFontList* resident = generator->deviceFonts()->fontListById(kResidentList);
    ASSERT_NE(resident, nullptr);
    // Checked after all the merges and removals: added fonts must stay in lists of their own, so
    // this count must not grow or shrink.
    EXPECT_EQ(resident->descriptionCount(), 46u) << "the model's own list is never touched";
}

}  // namespace
