// Helpers of the Windows-layer tests: a scratch printer store with one open
// printer, and printer data that stands for a device of that printer.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/printer_data.h"
#include "engine/testing.h"

namespace winnttest {

class ScratchPrinter {
public:
    explicit ScratchPrinter(const char* name = "Printer") {
        char pattern[] = "/tmp/qv-winnt-XXXXXX";
        const char* dir = mkdtemp(pattern);
        path_ = dir ? dir : "";
        previous_ = QVEng_StoreDirectory();
        QVEng_SetStoreDirectory(path_.c_str());
        QVEng_CreatePrinter(name);
        handle_ = QVEng_OpenPrinter(name);
        folder_ = path_ + "/" + name;
    }
    ~ScratchPrinter() {
        QVEng_ClosePrinter(handle_);
        QVEng_SetStoreDirectory(previous_.c_str());
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    HANDLE handle() const { return handle_; }
    HDEV device() const { return QVEng_PrinterDevice(handle_); }
    const std::string& store() const { return path_; }
    const std::string& folder() const { return folder_; }
    std::string read(const std::string& relative) const {
        std::ifstream in(path_ + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
    std::string previous_;
    std::string folder_;
    HANDLE handle_ = nullptr;
};

// Printer data of a device of the printer.
class PrinterOf : public GPrinterData {
public:
    PrinterOf(HANDLE handle, HDEV device) : handle_(handle), device_(device) {}
    HANDLE printerHandle() const override { return handle_; }
    HDEV engineDevice() const override { return device_; }

private:
    HANDLE handle_;
    HDEV device_;
};

}  // namespace winnttest
