// Helpers of the engine tests: a scratch printer store that is removed
// again, and locked bitmap surfaces read back pixel by pixel.
#pragma once

#include "engine/ddi.h"
#include "engine/testing.h"
#include "support/scratch_store.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using qvtest::ScratchStore;

namespace enginetest {

// A coordinate in whole device pixels as a fixed-point number.
constexpr FIX fx(LONG v) { return v * 16; }

// A locked bitmap surface, erased to a value.
class Bitmap {
public:
    Bitmap(LONG cx, LONG cy, ULONG format, ULONG erase = 0) {
        handle_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
        so_ = handle_ ? EngLockSurface(handle_) : nullptr;
        if (so_) EngEraseSurface(so_, nullptr, erase);
    }
    ~Bitmap() {
        if (so_) EngUnlockSurface(so_);
        if (handle_) EngDeleteSurface(handle_);
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    SURFOBJ* so() const { return so_; }
    HSURF handle() const { return handle_; }
    LONG width() const { return so_->sizlBitmap.cx; }
    LONG height() const { return so_->sizlBitmap.cy; }
    // The pixel value: the bit of a 1-bit surface, the colour of a 24- or
    // 32-bit one, else the byte (8 bits per pixel).
    ULONG at(LONG x, LONG y) const {
        const auto* row = static_cast<const uint8_t*>(so_->pvScan0) + y * so_->lDelta;
        switch (so_->iBitmapFormat) {
        case BMF_1BPP: return (row[x / 8] >> (7 - x % 8)) & 1;
        case BMF_24BPP: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        case BMF_32BPP:
            return ULONG(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16)) | (ULONG(row[4 * x + 3]) << 24);
        default: return row[x];
        }
    }
    // The bit of a 1-bit surface (1 white).
    ULONG bit(LONG x, LONG y) const {
        const auto* row = static_cast<const uint8_t*>(so_->pvScan0) + y * so_->lDelta;
        return (row[x / 8] >> (7 - x % 8)) & 1;
    }
    // The white dots of a 1-bit surface in [x0, x1) x [y0, y1).
    int whites(LONG x0, LONG y0, LONG x1, LONG y1) const {
        int n = 0;
        for (LONG y = y0; y < y1; ++y)
            for (LONG x = x0; x < x1; ++x) n += static_cast<int>(bit(x, y));
        return n;
    }
    // A 1-bit surface drawn in text: '.' white, '#' black, a line a row.
    std::string dots() const {
        std::string s;
        for (LONG y = 0; y < height(); ++y) {
            for (LONG x = 0; x < width(); ++x) s += bit(x, y) ? '.' : '#';
            s += '\n';
        }
        return s;
    }

private:
    HSURF handle_ = nullptr;
    SURFOBJ* so_ = nullptr;
};

// A file's bytes ("" when it cannot be read).
inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Printer "P" made in the store with one binary value set (value 366:
// 9 8 7), closed again; its values file's path.
inline std::string printerWithOneValue(const ScratchStore& store) {
    if (QVEng_CreatePrinter("P") != 1) return "";
    HANDLE h = QVEng_OpenPrinter("P");
    if (!h) return "";
    const BYTE value[] = {9, 8, 7};
    const bool set = EngSetPrinterData(h, u"366", REG_BINARY, value, sizeof value) == DWORD(ERROR_SUCCESS);
    QVEng_ClosePrinter(h);
    return set ? store.path() + "/P/printer-data.bin" : "";
}

}  // namespace enginetest
