#include "font_install.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

// The stored size of the printer's font lists with the source's list built
// from its file in place of the one stored, and the fonts of that list; 0
// when the file gives no list.
uint64_t listsStoredSize(GPrinterData& printer, uint32_t index, uint32_t& fonts) {
    fonts = 0;
    GMassStorageFontList file(&printer, index);
    GDeviceFontList* built = file.open() ? file.buildList() : nullptr;
    if (!built) return 0;
    fonts = built->descriptionCount();
    std::unique_ptr<GObject> stored(printer.restoreStoredObject(RWWString(driver::kAddedFontsValue)));
    auto* lists = dynamic_cast<GDeviceFontListComposite*>(stored.get());
    GDeviceFontListComposite fresh;
    if (!lists) lists = &fresh;
    framework::releaseObject(lists->removeListById(fonts::kMassStorageSources[index].listId));
    lists->addList(built);
    return lists->binaryStoreSize();
}

// Beside a source's list file while an install runs: the old list, and the
// marker that tells a later install what to do when this one was killed.
constexpr const char* kKeptSuffix = ".previous";
constexpr const char* kMarkerSuffix = ".installing";

// The values file's inode: a new one each time the values are written whole.
unsigned long long valuesInode(const fs::path& folder) {
    struct stat st {};
    return ::stat((folder / "printer-data.bin").c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

bool writeMarker(const fs::path& marker, const fs::path& folder, bool hadList) {
    std::ofstream out(marker, std::ios::trunc);
    out << valuesInode(folder) << ' ' << (hadList ? 1 : 0) << '\n';
    return static_cast<bool>(out.flush());
}

// Puts right what killed installs left in the printer's folder (the
// caller holds the printer's values, so no install runs): when the values
// file is still the one the install started from, its values were never
// written and the old list (or none) comes back; otherwise the new list
// stays and the old one goes. Answers how many sources it put right.
int recoverInstalls(const fs::path& folder) {
    std::error_code ec;
    int put = 0;
    const unsigned long long now = valuesInode(folder);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string suffix = kMarkerSuffix;
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const fs::path target = folder / name.substr(0, name.size() - suffix.size());
        const fs::path kept = fs::path(target.string() + kKeptSuffix);
        unsigned long long started = 0;
        int hadList = 1;
        std::ifstream in(it->path());
        const bool read = static_cast<bool>(in >> started >> hadList);
        std::error_code ignored;
        if (read && started != now) {
            fs::remove(kept, ignored);  // the values were written: the new list is theirs
        } else if (fs::exists(kept, ignored)) {
            fs::rename(kept, target, ignored);
        } else if (read && !hadList) {
            fs::remove(target, ignored);
        }
        fs::remove(it->path(), ignored);
        ++put;
    }
    return put;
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
    const fs::path folder = fs::path(store) / printerName;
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
    // chunks, which drops every stored font list of the printer. The hold
    // also locks the printer's folder: another install waits, and the list
    // files are changed only under it.
    if (!QVEng_HoldPrinterData(handle)) {
        QVEng_ClosePrinter(handle);
        error = "the printer '" + printerName +
                "' is busy (another install holds its values) or its printer-data values cannot be read";
        return false;
    }
    // What an install killed before it ended left behind is put right first.
    recoverInstalls(folder);
    const fs::path target = folder / copied;
    const fs::path kept = folder / (copied + kKeptSuffix);
    const fs::path marker = folder / (copied + kMarkerSuffix);
    const bool hadList = fs::exists(target, ec);
    // The marker says, should this install be killed, which values file it
    // started from and whether the source had a list; the old list is kept
    // beside the new one until the new values are written.
    bool ok = writeMarker(marker, folder, hadList);
    if (!ok) {
        error = "cannot write " + marker.string();
    } else if (hadList && (fs::rename(target, kept, ec), ec)) {
        error = "cannot set aside " + target.string();
        ok = false;
    } else if (!fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec)) {
        error = "cannot copy " + file + " into " + target.string();
        ok = false;
    }
    if (ok) {
        ok = false;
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
            // A stored object is written into a buffer half as large again
            // as its stored size, of at most kMaxStoredObjectSize bytes.
            uint32_t fonts = 0;
            const uint64_t size = listsStoredSize(printer, index, fonts);
            constexpr uint64_t kMiB = 1024 * 1024;
            if (size + size / 2 > platform::kMaxStoredObjectSize)
                error = "cannot store the printer's font lists: with the " + std::to_string(fonts) + " fonts of " +
                        file + " they take " + std::to_string((size + kMiB - 1) / kMiB) +
                        " MiB, and a stored object may take at most " +
                        std::to_string(platform::kMaxStoredObjectSize / kMiB) + " MiB with the room its writing "
                        "needs (half its size again): install a shorter list";
            else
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
    // The list files follow the values: the new list stays with the values
    // written, the old one comes back with the values kept. The marker
    // goes last, so a kill before this point is put right by the next
    // install the same way.
    std::error_code ignored;
    if (ok) {
        fs::remove(kept, ignored);
    } else if (hadList) {
        if (fs::exists(kept, ignored)) fs::rename(kept, target, ignored);
    } else {
        fs::remove(target, ignored);
    }
    fs::remove(marker, ignored);
    QVEng_ClosePrinter(handle);
    return ok;
}

bool recoverPrinter(const std::string& store, const std::string& printerName, std::string& report,
                    std::string& error) {
    const std::string previous = QVEng_StoreDirectory();
    struct Restore {
        const std::string& dir;
        ~Restore() { QVEng_SetStoreDirectory(dir.c_str()); }
    } restore{previous};
    if (!QVEng_SetStoreDirectory(store.c_str()) || !QVEng_IsValidPrinterName(printerName.c_str())) {
        error = "no printer '" + printerName + "' in " + store;
        return false;
    }
    HANDLE handle = QVEng_OpenPrinter(printerName.c_str());
    if (!handle) {
        error = "cannot open the printer '" + printerName + "'";
        return false;
    }
    if (!QVEng_HoldPrinterData(handle)) {
        QVEng_ClosePrinter(handle);
        error = "the printer '" + printerName + "' is busy (another install holds its values)";
        return false;
    }
    const int put = recoverInstalls(fs::path(store) / printerName);
    QVEng_ReleasePrinterData(handle, 0);
    QVEng_ClosePrinter(handle);
    report = put == 0 ? "nothing to put right" : std::to_string(put) + " font list file(s) put back as the values name them";
    return true;
}

}  // namespace qvmodel
