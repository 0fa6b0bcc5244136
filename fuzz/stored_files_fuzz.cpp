// Fuzz target: a printer's spooler files as the store keeps them, each
// behind its seal. The first byte chooses the file (devmode.bin,
// printer-info.txt, forms.txt, or data-file.bin) and whether the rest gets
// a seal that matches it; the engine reads it as the spooler's information
// or forms, the host checks the file's seal and the stored DEVMODE it hands
// the driver (the printer it names too). The same bytes are read as the
// printer-data value that ties a printer's files to it, and as a printer's
// watermark list (watermarks.txt); the file is also read back through the
// engine's bounded reader of stored files, which tells the identity of the
// printer a seal names.
#include "fuzz_target.h"

#include "engine/testing.h"
#include "job_devmode.h"
#include "printer_ties.h"
#include "watermark_list.h"

#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

constexpr const char* kPrinter = "fuzz";
const char* const kFiles[] = {"devmode.bin", "printer-info.txt", "forms.txt", "data-file.bin"};

struct StoreSwitch {
    std::string previous;
    explicit StoreSwitch(const std::string& store) : previous(QVEng_StoreDirectory()) {
        QVEng_SetStoreDirectory(store.c_str());
    }
    ~StoreSwitch() { QVEng_SetStoreDirectory(previous.c_str()); }
};

// The seal of the bytes, binary or as a text file's last line.
std::string sealOf(const std::string& bytes, bool text) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    if (text) {
        char line[16];
        std::snprintf(line, sizeof line, "seal=%08x\n", static_cast<unsigned>(crc));
        return line;
    }
    std::string trailer = "QVSL";
    for (int i = 0; i < 4; ++i) trailer += static_cast<char>(crc >> (8 * i));
    return trailer;
}

void run(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    PrinterTies ties;
    if (parsePrinterTies(data + 1, size - 1, ties)) (void)printerTiesText(ties);
    std::vector<watermarks::Watermark> list;
    std::string why;
    if (watermarks::parseList(std::string(reinterpret_cast<const char*>(data + 1), size - 1), list, why))
        (void)watermarks::quotedNames(list), (void)watermarks::listText(list);
    const std::string store = qvfuzz::scratchDirectory() + "/stored-files";
    StoreSwitch useStore(store);
    if (!QVEng_CreatePrinter(kPrinter)) return;
    const std::string folder = store + "/" + kPrinter;
    for (const char* file : kFiles) std::remove((folder + "/" + file).c_str());
    const unsigned choice = data[0];
    const char* name = kFiles[choice % 4];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (choice & 0x10) bytes += sealOf(bytes, (choice % 4) == 1 || (choice % 4) == 2);
    const std::string path = folder + "/" + name;
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !ok) return;
    }
    (void)QVEng_CheckStoredFile(path.c_str());
    std::string stored, identity;
    (void)QVEng_ReadStoredFile(path.c_str(), 1u << 20, stored, identity);
    HANDLE printer = QVEng_OpenPrinter(kPrinter);
    if (!printer) return;
    DWORD needed = 0, count = 0;
    EngGetPrinter(printer, 2, nullptr, 0, &needed);
    if (needed > 0 && needed < (1u << 20)) {
        std::vector<uint64_t> info((needed + 7) / 8);
        (void)EngGetPrinter(printer, 2, reinterpret_cast<BYTE*>(info.data()), needed, &needed);
    }
    EngEnumForms(printer, 1, nullptr, 0, &needed, &count);
    if (needed > 0 && needed < (1u << 24)) {
        std::vector<uint64_t> forms((needed + 7) / 8);
        (void)EngEnumForms(printer, 1, reinterpret_cast<BYTE*>(forms.data()), needed, &needed, &count);
    }
    // The host's look at the stored DEVMODE.
    std::string driver;
    (void)devmode::checkStoredDevMode(printer, driver);
    const devmode::Bytes dm = devmode::printerDevMode(printer, u"fuzz");
    int16_t value = 0;
    (void)devmode::driverSetting(dm, 710, value);
    (void)devmode::statedSize(dm);
    std::string named;
    (void)devmode::namesDevice(dm, u"fuzz", named);
    QVEng_ClosePrinter(printer);
}

}  // namespace

QV_FUZZ_TARGET(stored_files) {
    run(data, size);
    return 0;
}
