// What the page-filter tests share: settings made of 16-bit values, a page
// media of a media type, a scratch printer whose temporary folder (where
// the spooling filters put their page and font files) is made and can be
// looked at, a device of it, and a test fixture holding them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/device.h"
#include "engine/testing.h"
#include "framework/object_ptr.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

class GConfiguration;
class GMedia;
class GObject;
class GPeripheral;
class GState;

namespace qvtest {

class ScratchStore;

// A GState with the id holding a value attribute for each (id, value)
// pair, in order, and then `extra` when given (the state owns it).
GState* settings(uint32_t id, std::initializer_list<std::pair<uint32_t, int16_t>> values, GObject* extra = nullptr);

// A page media (259) of the media type and paper id, sizes left empty.
GMedia* pageMedia(const char* type, int16_t paperId);

// Hands the command to the filter and what the filter answers on to
// `downstream`; answers what the filter answered.
GCommandPtr sendThrough(GPeripheral& filter, GCommand* command, GPeripheral& downstream);

// Puts the manual-duplex paper path into a printer configuration: path
// option 2 (245), no duplex unit (204 = 0), an input device holding the
// tray `firstTray` and the manual tray `manualTray` (whose feed setting is
// `trayFeed`), and an output device with bin 1 of kind 0.
void addManualDuplexPath(GConfiguration& configuration, int16_t firstTray, int16_t manualTray, int32_t trayFeed);

// A scratch printer store holding the printer "Printer", open while the
// bench lives, with its temporary folder made.
class SpoolPrinter {
public:
    SpoolPrinter();
    // Closes the printer, then the store goes.
    ~SpoolPrinter();
    SpoolPrinter(const SpoolPrinter&) = delete;
    SpoolPrinter& operator=(const SpoolPrinter&) = delete;

    // Whether the scratch store could be made.
    bool ready() const;
    HANDLE handle() const { return handle_; }
    // The printer's temporary folder.
    const std::filesystem::path& spoolFolder() const { return spool_; }
    // The names of the files in it and of the pages the spooling filters
    // keep in pack files (a page is a spool file of its own to a filter),
    // sorted.
    std::vector<std::string> spoolFiles() const;
    // How many of them have the extension (".rpg").
    std::size_t countWithExtension(const char* extension) const;
    // The files in the folder alone (the pack files, not their pages).
    std::vector<std::string> folderFiles() const;
    // A page kept in a pack: its name's last part, its pack file in the
    // folder and where in it its bytes lie.
    struct PackedPage {
        std::string name;
        std::filesystem::path pack;
        int64_t base = 0;
        int64_t length = 0;
    };
    // The pages of the packs, in their packs' order (pack, then base).
    std::vector<PackedPage> packedPages() const;

private:
    std::unique_ptr<ScratchStore> store_;
    std::filesystem::path spool_;
    HANDLE handle_ = nullptr;
};

// A device of a printer: its printer handle, engine device and the value
// that names its spool files.
class BenchDevice : public GDevice {
public:
    BenchDevice(HANDLE printer, HDEV engine, int32_t recordValue)
        : printer_(printer), engine_(engine), recordValue_(recordValue) {}
    HANDLE printerHandle() const override { return printer_; }
    HDEV engineDevice() const override { return engine_; }
    int32_t enableRecordValue() override { return recordValue_; }

private:
    HANDLE printer_;
    HDEV engine_;
    int32_t recordValue_;
};

// A fixture for filters that spool: the scratch printer, made before each
// test, and the platform's factory. A fixture's own SetUp runs this one
// first (and stops on its failure); its own TearDown lets go of its devices
// and documents, then runs this one.
class SpoolPrinterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<SpoolPrinter> bench_;
    // The printer's temporary folder, and the open printer.
    std::filesystem::path spool_;
    HANDLE printer_ = nullptr;
    GOSFactoryNT factory_;
};

}  // namespace qvtest
