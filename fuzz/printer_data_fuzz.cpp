// Fuzz target: printer-data values. The input is a printer's values file
// (printer-data.bin) as the engine keeps it; the engine reads it when the
// printer opens, and the driver reads the values it knows through its
// printer-data code: numbers, texts, binary values in chunks, and stored
// objects (the settings groups, the tray and bin maps, added fonts).
#include "fuzz_target.h"

#include "classlib/wstring.h"
#include "engine/testing.h"
#include "framework/object.h"
#include "platform/os_factory.h"
#include "winnt/os_factory_nt.h"
#include "winnt/printer_data_accessor.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kPrinter = "fuzz";
constexpr uint32_t kBlobBuffer = 64 * 1024;

// The names the driver reads, and the settings groups it stores by number.
const char16_t* const kNames[] = {
    u"365",          u"366",           u"368",          u"369",         u"WJTBinPool", u"WJTOSTrayMap",
    u"WJTPDLTrayMap", u"WJTPJLBinMap", u"AddedFonts",   u"PassThrough", u"Base",       u"EMFEnable",
    u"TempDirectoryLocation",
};

struct StoreSwitch {
    std::string previous;
    explicit StoreSwitch(const std::string& store) : previous(QVEng_StoreDirectory()) {
        QVEng_SetStoreDirectory(store.c_str());
    }
    ~StoreSwitch() { QVEng_SetStoreDirectory(previous.c_str()); }
};

void run(const uint8_t* data, std::size_t size) {
    const std::string store = qvfuzz::scratchDirectory() + "/printers";
    StoreSwitch useStore(store);
    if (!QVEng_CreatePrinter(kPrinter)) return;
    const std::string file = store + "/" + kPrinter + "/printer-data.bin";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return;
        const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        if (std::fclose(f) != 0 || !ok) return;
    }
    HANDLE printer = QVEng_OpenPrinter(kPrinter);
    if (!printer) return;
    {
        std::unique_ptr<GOSFactoryNT> own;
        GOSFactory* services = GOSFactory::instance();
        if (!services) {
            own = std::make_unique<GOSFactoryNT>();
            services = own.get();
        }
        GPrinterDataAccessorNT values(printer, *services);
        std::vector<uint8_t> buffer(kBlobBuffer);
        for (const char16_t* name : kNames) {
            const RWWString text(name);
            (void)values.dword(text, 7);
            (void)values.string(text, RWWString(u"none"));
            uint32_t total = 0;
            (void)values.blob(text, buffer.data(), kBlobBuffer, total);
            (void)values.blob(text, nullptr, 0, total);
            GObject* object = nullptr;
            if (values.restoreObject(text, object) && object) delete object;
        }
    }
    QVEng_ClosePrinter(printer);
}

}  // namespace

QV_FUZZ_TARGET(printer_data) {
    qvfuzz::ensureRuntime();
    const std::size_t before = qvfuzz::liveHeapBlocks();
    run(data, size);
    qvfuzz::expectNoHeapGrowth(before, "printer_data");
    return 0;
}
