/*
 * Writes a printer's ties as three key=value lines and reads them back strictly, so names survive
 * the round trip only if they are non-empty, without newline or NUL, and the whole fits
 * kLargestPrinterTies.
 */
#include "printer_ties.h"

#include <cstdio>

std::string printerTiesText(const PrinterTies& ties) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(ties.dataFileCrc));
    return "printer=" + ties.printer + "\nmodel=" + ties.model + "\ndata-file=" + crc + "\n";
}

bool parsePrinterTies(const uint8_t* bytes, std::size_t size, PrinterTies& ties) {
    // Cleared first, then filled line by line: after a false return it may hold some of the
    // values.
    ties = PrinterTies{};
    if (!bytes || size == 0 || size > kLargestPrinterTies) return false;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    bool printer = false, model = false, crc = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then passes the end and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits, so a value may contain more.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.find('\0') != std::string::npos) return false;
        if (key == "printer") {
            if (printer || value.empty()) return false;
            ties.printer = value;
            printer = true;
        } else if (key == "model") {
            if (model || value.empty()) return false;
            ties.model = value;
            model = true;
        } else if (key == "data-file") {
            if (crc || value.size() != 8) return false;
            uint32_t v = 0;
            for (char c : value) {
                const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (digit < 0) return false;
                // Eight digits fill the 32 bits exactly; "0000001f" ends as 1 << 4 | 15 = 31.
                v = v << 4 | static_cast<uint32_t>(digit);
            }
            ties.dataFileCrc = v;
            crc = true;
        }
    }
    return printer && model && crc;
}
