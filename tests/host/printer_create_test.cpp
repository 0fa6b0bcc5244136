// End to end: `qvprint printer create` makes a printer from a model in a
// printer store, with the spooler information and forms the engine hands
// the driver, and the driver server loads the printer's stored objects back
// into a new device: the chain root with the printer as child 76, the
// PCL 5e generator as child 101 and the PJL writer as child 106, and the
// form, tray and source maps.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "engine/testing.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "pcl/pcl5e.h"
#include "pcl/pjl.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "host_test_support.h"
#include "support/printer_fixture.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"
#include "winnt/os_factory_nt.h"
#include "winnt/printer_identity_nt.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_printer_create_test {

namespace {

namespace fs = std::filesystem;

using hosttest::Outcome;
using hosttest::qvprint;

// Casts each character to a plain char, so it is faithful only for text in the low range, such as
// the ASCII driver, port and form names compared here. A null pointer gives an empty string, so a
// missing field shows up as a failed comparison and not as a crash.
std::string narrow(const WCHAR* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

// A temporary printer store, made the engine's store while it lives.
class Store : public qvtest::ScratchStore {
public:
    // The tests build qvprint's arguments as one command line string, so the path needs quotes to
    // arrive as a single argument.
    std::string quoted() const { return "'" + path() + "'"; }
};

class PrinterCreate : public ::testing::Test {
protected:
    // Checks for the program first, so that an unbuilt qvprint fails with the folder searched
    // instead of as a puzzling exit status in each test.
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(qvtest::binDir() + "/qvprint")) << qvtest::binDir(); }
    // GoogleTest builds a fresh fixture for each test, so printer names can be reused between
    // tests. The tests hand the same folder to qvprint through --store and then open the printers
    // in this process through the engine.
    Store store;
};

TEST_F(PrinterCreate, MakesTheDefaultPrinterWithItsSpoolerInformationAndForms) {
    // The name holds a space, so it is quoted here, and the folder checked below must carry it
    // unchanged.
    const Outcome run = qvprint("--store " + store.quoted() + " printer create 'Office Laser'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const fs::path folder = fs::path(store.path()) / "Office Laser";
    EXPECT_TRUE(fs::is_regular_file(folder / "data-file.bin"));
    EXPECT_TRUE(fs::is_regular_file(folder / "printer-data.bin"));

    HANDLE printer = QVEng_OpenPrinter("Office Laser");
    ASSERT_NE(printer, nullptr);
    DWORD needed = 0;
    // The usual two-call pattern: with no buffer the call has to fail but report the size in
    // needed, and the second call fills a buffer of exactly that size.
    EXPECT_FALSE(EngGetPrinter(printer, 2, nullptr, 0, &needed));
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(EngGetPrinter(printer, 2, info.data(), needed, &needed));
    // p2 points into info, so the vector must stay alive and unresized while the fields are read.
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2*>(info.data());
    EXPECT_EQ(narrow(p2->pDriverName), "QV Printer Driver");
    EXPECT_EQ(narrow(p2->pPortName), "FILE:");
    // A null server name is how the spooler interface describes a local printer.
    EXPECT_EQ(p2->pServerName, nullptr);

    DWORD count = 0;
    EXPECT_FALSE(EngEnumForms(printer, 1, nullptr, 0, &needed, &count));
    std::vector<BYTE> forms(needed);
    ASSERT_TRUE(EngEnumForms(printer, 1, forms.data(), needed, &needed, &count));
    // Asserted and not just expected, because form[8] below is read without any further bounds
    // check.
    ASSERT_EQ(count, 41u);
    const auto* form = reinterpret_cast<const FORM_INFO_1*>(forms.data());
    EXPECT_EQ(narrow(form[0].pName), "Letter");
    EXPECT_EQ(narrow(form[8].pName), "A4");
    // Form sizes are in thousandths of a millimetre, so A4 at 210 by 297 mm reads 210000 by
    // 297000. Index 8 is the ninth form, the one the driver server test asks for as form 9.
    EXPECT_EQ(form[8].Size.cx, 210000);
    EXPECT_EQ(form[8].Size.cy, 297000);
    EXPECT_EQ(form[8].Flags, static_cast<DWORD>(FORM_BUILTIN));
    QVEng_ClosePrinter(printer);

    // The same model by name, and the model files copied unchanged, sealed
    // with the printer's identity, as every file of the printer is.
    const Outcome second = qvprint("--store " + store.quoted() + " printer create Second --model pcl5e-600");
    ASSERT_EQ(second.status, 0) << second.out;
    const fs::path model = qvtest::builtModelFolder();
    std::string copied, modelBytes, identity, modelIdentity;
    // The content and the identity come back separately. That is what lets the content be compared
    // with the model's byte for byte, although the printer's file carries a 32-character identity
    // and the model's file an empty one.
    EXPECT_EQ(QVEng_ReadStoredFile((fs::path(store.path()) / "Second" / "data-file.bin").c_str(), 64u << 20, copied,
                                   identity),
              QVENG_STORED_SEALED);
    EXPECT_EQ(QVEng_ReadStoredFile((model / "data-file.bin").c_str(), 64u << 20, modelBytes, modelIdentity),
              QVENG_STORED_SEALED);
    EXPECT_EQ(copied, modelBytes);
    EXPECT_EQ(modelIdentity, "");
    EXPECT_EQ(identity.size(), 32u);
    std::set<std::string> identities;
    for (const char* printer : {"Office Laser", "Second"}) {
        for (const char* file : {"data-file.bin", "printer-data.bin", "devmode.bin", "printer-info.txt", "forms.txt",
                                 "watermarks.txt"}) {
            std::string bytes, tie;
            EXPECT_EQ(QVEng_ReadStoredFile((fs::path(store.path()) / printer / file).c_str(), 64u << 20, bytes, tie),
                      QVENG_STORED_SEALED)
                << printer << " " << file;
            EXPECT_EQ(tie.size(), 32u) << printer << " " << file;
            // Twelve files go in, six for each printer. Equal entries collapse in the set, so a
            // size of 2 means that all six files of a printer carry the same identity; one file
            // with a different one would make it 3.
            identities.insert(printer + std::string(":") + tie);
        }
    }
    EXPECT_EQ(identities.size(), 2u) << "one identity a printer, another for each";
}

TEST_F(PrinterCreate, RefusesWithAOneLineReason) {
    // Makes the printer that the first case then collides with.
    ASSERT_EQ(qvprint("--store " + store.quoted() + " printer create Taken").status, 0);
    struct Case {
        const char* args;
        const char* reason;
        // Cases that leave this out get 1, the status for a well-formed command that is refused;
        // the command line mistakes state 2 themselves.
        int status = 1;  // 2: a command line qvprint does not understand
    };
    const Case cases[] = {
        {"printer create Taken", "exists already"},
        {"printer create Other --model no-such-model", "no printer model 'no-such-model'"},
        {"printer create Other --model=no-such-model", "no printer model 'no-such-model'"},
        {"printer create Other --model ../models", "not a model name"},
        {"printer create 'a/b'", "not a valid printer name"},
        {"printer create", "needs a printer name (see qvprint --help)", 2},
        {"printer create A B", "unexpected argument 'B' (see qvprint --help)", 2},
        {"printer create A --model", "--model needs one model name", 2},
        {"printer create A --model=", "--model needs one model name", 2},
        {"printer create A --colour", "unknown option '--colour'", 2},
        {"printer delete A", "unknown printer subcommand 'delete'", 2},
        {"printer", "needs a subcommand", 2},
        {"printer fonts A DiskFonts1", "'printer fonts' needs a printer name, a font source and a list file", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = qvprint("--store " + store.quoted() + " " + c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
        // The first line break has to be the last character. For empty output both sides would be
        // npos and match, so it is the search for the reason above that rules out silence.
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
    }
    // Other and A are the names used by the refused create commands, so neither may have left a
    // folder behind.
    EXPECT_FALSE(fs::exists(fs::path(store.path()) / "Other"));
    EXPECT_FALSE(fs::exists(fs::path(store.path()) / "A"));
}

TEST_F(PrinterCreate, ADamagedModelLeavesNoPrinterBehind) {
    // A copy of the model whose printer-data values are cut short, and one
    // whose spooler file names no driver.
    const fs::path models = fs::path(store.path()) / "models";
    for (const char* name : {"cut", "nodriver"}) {
        fs::create_directories(models / name);
        for (const char* file : {"data-file.bin", "printer-data.bin", "spooler.txt"})
            fs::copy_file(fs::path(qvtest::builtModelFolder()) / file, models / name / file);
    }
    // Keeps the first half of the file, so it still exists and opens but ends too early.
    fs::resize_file(models / "cut" / "printer-data.bin", fs::file_size(models / "cut" / "printer-data.bin") / 2);
    // Opening the stream empties the copied file, leaving the port line alone. The temporary
    // stream closes at the end of this statement, so the text is on disk before qvprint reads it.
    std::ofstream(models / "nodriver" / "spooler.txt") << "port\tFILE:\n";

    // Set for the qvprint process, so that --model looks up cut and nodriver in this folder.
    const std::string environment = "QV_MODELS_DIR='" + models.string() + "'";
    Outcome run = qvprint("--store " + store.quoted() + " printer create Cut --model cut", environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("damaged"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(fs::path(store.path()) / "Cut"));
    run = qvprint("--store " + store.quoted() + " printer create NoDriver --model nodriver", environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("names no driver"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(fs::path(store.path()) / "NoDriver"));
}

TEST_F(PrinterCreate, TheDriverServerLoadsTheStoredObjectsBack) {
    ASSERT_EQ(qvprint("--store " + store.quoted() + " printer create Laser").status, 0);
    HANDLE printer = QVEng_OpenPrinter("Laser");
    ASSERT_NE(printer, nullptr);

    // The factory is made before the server and deleted after it, so it is there for the server's
    // whole life.
    auto* factory = new GOSFactoryNT;
    auto* server = new GDriverServer;
    uint32_t handle = 0;
    // handle is filled in by the call and is needed again to unregister the device at the end.
    GDevice* device = server->registerDevice(new GPrinterIdentityNT(printer, u"Laser", QVEng_PrinterDevice(printer)),
                                             handle);
    ASSERT_NE(device, nullptr);
    GPrinterData& data = *device;

    // The chain: root 353, the printer 76 with its generators 101 and 106.
    GObject* root = data.rootPeripheral();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id(), 353u);
    // The cast gives null both when no object has this id and when the object is of another class,
    // so the assertion below covers both.
    auto* printerPeripheral = dynamic_cast<GPrinter*>(root->findById(pipeline::kPrinterChainId));
    ASSERT_NE(printerPeripheral, nullptr);
    ASSERT_NE(printerPeripheral->languageChild(), nullptr);
    EXPECT_EQ(printerPeripheral->languageChild()->id(), pipeline::kLanguageChildId);
    EXPECT_EQ(printerPeripheral->languageChild()->isA(), classid::GPcl5e);
    ASSERT_NE(printerPeripheral->jobControlChild(), nullptr);
    EXPECT_EQ(printerPeripheral->jobControlChild()->id(), pipeline::kJobControlChildId);
    EXPECT_EQ(printerPeripheral->jobControlChild()->isA(), classid::GPJL);
    // Compares pointers: the page language peripheral must be the very object in the chain, not a
    // second one loaded from the store.
    EXPECT_EQ(data.pageLanguagePeripheral(), printerPeripheral->languageChild());

    // The maps: forms 1 and 9 are Letter and A4, the trays keep the
    // operating system's numbers, automatic selection is a known source.
    int16_t paper = 0;
    // The return value only says whether the form was found; the driver's own paper id comes back
    // in paper. The two numberings differ: form 1 gives paper 1, but form 9 gives paper 23.
    EXPECT_EQ(data.paperIdForForm(1, paper), 1);
    EXPECT_EQ(paper, 1);
    EXPECT_EQ(data.paperIdForForm(9, paper), 1);
    EXPECT_EQ(paper, 23);
    auto* trays = dynamic_cast<GResourceMappingList*>(data.osTrayMap());
    ASSERT_NE(trays, nullptr);
    ASSERT_NE(trays->findByExternalId(2), nullptr);
    EXPECT_EQ(trays->findByExternalId(2)->internalId(), 2);
    auto* sources = dynamic_cast<GResourceMappingList*>(data.sourceMap());
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->id(), 194u);
    // Known and available are separate answers: source 7 is in the map, yet is not reported as
    // available.
    EXPECT_EQ(data.isSourceKnown(7), 1);
    EXPECT_EQ(data.isSourceAvailable(2), 1);
    EXPECT_EQ(data.isSourceAvailable(4), 1);
    EXPECT_EQ(data.isSourceAvailable(7), 0);

    // What the printer configuration answers.
    ASSERT_NE(data.printerConfiguration(), nullptr);
    EXPECT_EQ(data.isResolutionSupported(600, 600), 1);
    EXPECT_EQ(data.isResolutionSupported(300, 300), 1);
    EXPECT_EQ(data.isFormAvailable(0, 600, 600, 1, 9), 1);
    EXPECT_EQ(data.isFormAvailable(0, 300, 300, 1, 20), 1);
    // Takes the driver's paper id, so A4 is 23 here as mapped above, not form number 9.
    EXPECT_EQ(data.checkPaper(nullptr, 23, 0, 600, 600), 1);
    EXPECT_EQ(data.checkPaper(nullptr, 5, 0, 600, 600), 2);
    // A missing pool is turned into a null medium, so one assertion covers both failures.
    GMedia* letter = data.printerMediaPool() ? data.printerMediaPool()->findMedia(1, 0, 600) : nullptr;
    ASSERT_NE(letter, nullptr);
    // Sizes are in dots at 600 dpi: 8.5 by 11 inches gives 5100 by 6600. A margin of 150 dots, a
    // quarter inch, on each side leaves 5100 - 300 = 4800 by 6600 - 300 = 6300.
    EXPECT_EQ(letter->size(), GShortPair(5100, 6600));
    EXPECT_EQ(letter->imageableOrigin(), GShortPair(150, 150));
    EXPECT_EQ(letter->imageableSize(), GShortPair(4800, 6300));
    EXPECT_EQ(data.outputOption(), 2);
    EXPECT_FALSE(data.configurationText().isNull());

    // The stored device settings come back from the printer data and carry
    // the printer memory into the page-language generator.
    std::unique_ptr<GObject> deviceSettings(data.restoreStoredObject(RWWString(u"365")));
    ASSERT_NE(deviceSettings, nullptr);
    EXPECT_EQ(deviceSettings->isA(), classid::GAttributeComposite);
    EXPECT_EQ(deviceSettings->id(), 365u);
    for (const char16_t* group : {u"366", u"368"}) {
        // Each restored object belongs to the caller, hence the unique_ptr.
        std::unique_ptr<GObject> stored(data.restoreStoredObject(RWWString(group)));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->isA(), classid::GAttributeComposite);
    }
    // Must come before the memory value is read, since this call carries the setting over.
    EXPECT_EQ(data.applyDeviceSettings(deviceSettings.get()), 1);
    auto* memory = dynamic_cast<GRangeAttribute*>(
        printerPeripheral->languageChild()->configuration()->findById(pipeline::kPrinterMemoryAttributeId));
    ASSERT_NE(memory, nullptr);
    // Read from the generator's own configuration and not from deviceSettings, so it shows that
    // the value really reached the generator.
    EXPECT_EQ(memory->value(), 800);

    // Taken down in reverse order: the device while its server still exists, then the server, then
    // the factory. The printer handle is closed last because the device's identity was built on
    // it.
    server->unregisterDevice(handle);
    delete server;
    delete factory;
    QVEng_ClosePrinter(printer);
}

}  // namespace

}  // namespace qvt_printer_create_test
