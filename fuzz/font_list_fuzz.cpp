// Fuzz target: the mass-storage font-list reader. The input is a list file
// as a printer's font source names it; the reader builds the source's font
// list from it (on a disk source and a DIMM source) or refuses it, and the
// list built is stored and restored as the printer data keeps it.
#include "fuzz_target.h"

#include "classlib/wstring.h"
#include "driver/printer_data.h"
#include "engine/testing.h"
#include "fonts/device_font_list.h"
#include "fonts/mass_storage_font_list.h"
#include "platform/os_factory.h"
#include "winnt/os_factory_nt.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr const char* kPrinter = "fuzz-fonts";
constexpr const char16_t* kListPath = u"\\SystemRoot\\fuzz-fonts\\list.fls";
constexpr uint32_t kSources[] = {2, 8};

class HandlePrinterData : public GPrinterData {
public:
    explicit HandlePrinterData(HANDLE printer) : printer_(printer) {}
    HANDLE printerHandle() const override { return printer_; }

private:
    HANDLE printer_;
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
    {
        std::FILE* f = std::fopen((store + "/" + kPrinter + "/list.fls").c_str(), "wb");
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
        HandlePrinterData printerData(printer);
        for (uint32_t source : kSources) {
            services->setPrinterDataString(&printerData, RWWString(fonts::kMassStorageSources[source].pathValue),
                                           RWWString(kListPath));
            GMassStorageFontList reader(&printerData, source);
            if (!reader.open()) continue;
            (void)reader.stamp();
            GDeviceFontList* list = reader.buildList();
            if (!list) continue;
            // Every description must read back from its stored form.
            GDeviceFontListComposite lists;
            lists.addList(list);
            const RWWString value(u"AddedFonts");
            if (services->storeObject(&printerData, value, &lists) == 1)
                delete services->restoreObject(&printerData, value, 0);
        }
    }
    QVEng_ClosePrinter(printer);
}

}  // namespace

QV_FUZZ_TARGET(font_list) {
    qvfuzz::ensureRuntime();
    const std::size_t before = qvfuzz::liveHeapBlocks();
    run(data, size);
    qvfuzz::expectNoHeapGrowth(before, "font_list");
    return 0;
}
