// The driver server's spare device carries the stored objects of the printer
// it was loaded for: the next PDEV takes it back only when its printer reads
// the same printer data file. Printers of other models share the driver's
// name but not its file, and must get a device loaded from their own.
#include <gtest/gtest.h>

#include "driver/driver_server.h"
#include "support/driver_session.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"

namespace {

// The device a PDEV of the printer gets; the PDEV is given back at once.
GDeviceNT* deviceOfAPdev(const qvtest::ModelPrinter& printer) {
    qvtest::EnginePdev pdev(printer);
    EXPECT_NE(pdev.open(), nullptr);
    return pdev.device();
}

TEST(SpareDevice, ServesOnlyThePrinterWhoseStoredObjectsItHolds) {
    qvtest::ModelPrinter laser("Laser", "pcl5e-600");
    ASSERT_TRUE(laser.ok()) << laser.error();
    GOSFactoryNT factory;
    qvtest::DriverSession session;

    GDeviceNT* first = deviceOfAPdev(laser);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(deviceOfAPdev(laser), first) << "the same printer takes its spare back";

    qvtest::ModelPrinter postscript("PostScript", "ps-600");
    ASSERT_TRUE(postscript.ok()) << postscript.error();
    GDeviceNT* other = deviceOfAPdev(postscript);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first) << "another model's printer gets a device of its own";
    EXPECT_EQ(deviceOfAPdev(postscript), other) << "and takes it back next time";
    EXPECT_EQ(session.server().deviceCount(), 0u);
}

}  // namespace
