#include "font_install.h"

#include <filesystem>
#include <memory>

#include "classlib/persist.h"
#include "classlib/vstream.h"
#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "driver/printer_data.h"
#include "engine/testing.h"
#include "fonts/device_font_list.h"
#include "fonts/mass_storage_font_list.h"
#include "framework/object.h"
#include "platform/os_factory.h"
#include "winnt/os_factory_nt.h"

namespace qvmodel {

namespace {

namespace fs = std::filesystem;

// A list file larger than this is no font list.
constexpr std::uintmax_t kLargestListFile = fonts::kListLargestFile;

// The printer as the installer sees it: its printer-data values through
// its spooler handle, and its stored chain (whose configuration says how
// stored objects are kept).
class InstalledPrinter : public GPrinterData {
public:
    InstalledPrinter(HANDLE printer, HDEV device) : printer_(printer), device_(device) {}
    HANDLE printerHandle() const override { return printer_; }
    HDEV engineDevice() const override { return device_; }

private:
    HANDLE printer_;
    HDEV device_;
};

RWWString wide(const std::string& text) {
    std::u16string w(text.begin(), text.end());
    return RWWString(w.c_str());
}

bool isPlainAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

// Loads the printer's stored chain from its data file.
void loadChain(GOSFactory& factory, GPrinterData& printer) {
    RWWString fileName;
    factory.printerDataFileName(fileName, &printer);
    if (fileName.isNull()) return;
    std::unique_ptr<GStreamHolder> holder(factory.openInputFile(fileName, platform::kStreamBinary));
    RWvistream* stream = holder ? holder->inputStream() : nullptr;
    if (!stream || !stream->good()) return;
    std::unique_ptr<GObject> root(restoreObjectAs<GObject>(*stream));
    if (root) printer.setRootPeripheral(root->removeById(driver::kStoredChainRoot));
}

// The fonts of the source's list stored under "AddedFonts", or -1.
long storedFontCount(GPrinterData& printer, uint32_t listId) {
    std::unique_ptr<GObject> stored(printer.restoreStoredObject(RWWString(driver::kAddedFontsValue)));
    auto* lists = dynamic_cast<GDeviceFontListComposite*>(stored.get());
    GDeviceFontList* list = lists ? lists->fontListById(listId) : nullptr;
    return list ? static_cast<long>(list->descriptionCount()) : -1;
}

}  // namespace

bool installFontList(const std::string& store, const std::string& printerName, const std::string& source,
                     const std::string& file, std::string& report, std::string& error) {
    uint32_t index = fonts::kMassStorageSourceCount;
    for (uint32_t n = 0; n < fonts::kMassStorageSourceCount; ++n)
        if (wide(source) == RWWString(fonts::kMassStorageSources[n].pathValue)) index = n;
    if (index == fonts::kMassStorageSourceCount) {
        error = "'" + source + "' names no font source (ROMAddOnFonts1/2, DiskFonts1/2, FlashFonts1/2, DIMMFonts1-4)";
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kLargestListFile) {
        error = "no font-list file '" + file + "'";
        return false;
    }
    const std::string previous = QVEng_StoreDirectory();
    struct Restore {
        const std::string& dir;
        ~Restore() { QVEng_SetStoreDirectory(dir.c_str()); }
    } restore{previous};
    if (!QVEng_SetStoreDirectory(store.c_str())) {
        error = "bad store directory '" + store + "'";
        return false;
    }
    if (!QVEng_IsValidPrinterName(printerName.c_str()) || !isPlainAscii(printerName) ||
        !fs::is_directory(fs::path(store) / printerName, ec)) {
        error = "no printer '" + printerName + "' in " + store;
        return false;
    }
    // The file becomes the printer's own, named after its source.
    const std::string copied = source + ".fls";
    const fs::path target = fs::path(store) / printerName / copied;
    // A list the source had keeps its file until the new one is in place:
    // a failed install puts it back, so the values that name it stay true.
    const fs::path kept = fs::path(store) / printerName / (copied + ".previous");
    fs::remove(kept, ec);
    const bool hadList = fs::exists(target, ec);
    if (hadList) {
        fs::rename(target, kept, ec);
        if (ec) {
            error = "cannot set aside " + target.string();
            return false;
        }
    }
    struct Previous {
        const fs::path& target;
        const fs::path& kept;
        bool had;
        bool installed = false;
        ~Previous() {
            std::error_code ignored;
            if (installed || !had) {
                if (!installed) fs::remove(target, ignored);
                fs::remove(kept, ignored);
            } else {
                fs::rename(kept, target, ignored);
            }
        }
    } previousList{target, kept, hadList};
    if (!fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec)) {
        error = "cannot copy " + file + " into " + target.string();
        return false;
    }
    HANDLE handle = QVEng_OpenPrinter(printerName.c_str());
    if (!handle) {
        error = "cannot open the printer '" + printerName + "'";
        return false;
    }
    std::unique_ptr<GOSFactoryNT> own;
    GOSFactory* factory = GOSFactory::instance();
    if (!factory) {
        own = std::make_unique<GOSFactoryNT>();
        factory = own.get();
    }
    // Every value the install sets (the source's path, the rebuilt
    // "AddedFonts" in its many chunks) reaches the printer-data file in one
    // replacement at the end: written value by value, the file would be
    // rewritten once per chunk (time growing with the square of the list's
    // size), and an install cut short would leave a chunk count without its
    // chunks, which drops every stored font list of the printer.
    if (!QVEng_HoldPrinterData(handle)) {
        QVEng_ClosePrinter(handle);
        error = "cannot open the printer's data values";
        return false;
    }
    bool ok = false;
    {
        InstalledPrinter printer(handle, QVEng_PrinterDevice(handle));
        loadChain(*factory, printer);
        const RWWString value(fonts::kMassStorageSources[index].pathValue);
        const RWWString path = wide("\\SystemRoot\\" + printerName + "\\" + copied);
        const uint32_t listId = fonts::kMassStorageSources[index].listId;
        // A DIMM source is used only once enabled.
        if (factory->setPrinterDataString(&printer, value, path) != 1 ||
            (index >= fonts::kFirstDimmSource &&
             fonts::setMassStorageDeviceState(&printer, index, fonts::kSourceEnabled) != 1)) {
            error = "cannot write the printer's font-source values";
        } else if (printer.rebuildAddedFonts() != 1) {
            error = "cannot store the printer's font lists";
        } else if (const long fonts = storedFontCount(printer, listId); fonts < 0) {
            error = file + " is not a font-list file the driver can read";
        } else {
            report = source + ": " + std::to_string(fonts) + (fonts == 1 ? " font" : " fonts") + " (list " +
                     std::to_string(listId) + ")";
            ok = true;
        }
    }
    // A failed install leaves the values as they were.
    if (!QVEng_ReleasePrinterData(handle, ok ? 1 : 0) && ok) {
        error = "cannot write the printer's data values";
        ok = false;
    }
    QVEng_ClosePrinter(handle);
    previousList.installed = ok;
    return ok;
}

}  // namespace qvmodel
