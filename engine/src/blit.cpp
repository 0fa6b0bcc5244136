// What the bit-block transfers need beyond the renderer: a surface's
// iUniq moves on whenever the engine draws into it (so a cache keyed on it
// never answers old pixels), and run-length sources are expanded into an
// 8-bit view before they are read.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "drawing_internal.h"

namespace engine {

namespace {

// New states count from the top half of the 32 bits, away from the
// handles that name fresh surfaces.
constexpr ULONG kFirstState = 0x80000001u;
std::atomic<ULONG> g_nextState{kFirstState};

}  // namespace

void markChanged(SURFOBJ* pso) {
    if (!pso) return;
    ULONG state = g_nextState.fetch_add(1);
    if (state < kFirstState) {
        g_nextState = kFirstState + 1;
        state = kFirstState;
    }
    pso->iUniq = state;
}

bool expandRunLength(const SURFOBJ* rle, SURFOBJ& view, std::vector<uint8_t>& pixels) {
    if (!rle || (rle->iBitmapFormat != BMF_4RLE && rle->iBitmapFormat != BMF_8RLE) || !rle->pvBits) return false;
    const LONG width = rle->sizlBitmap.cx, height = rle->sizlBitmap.cy;
    if (width <= 0 || height <= 0) return false;
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    try {
        pixels.assign(stride * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool four = rle->iBitmapFormat == BMF_4RLE;
    const auto* data = static_cast<const uint8_t*>(rle->pvBits);
    const std::size_t size = rle->cjBits;
    std::size_t at = 0;
    LONG x = 0, y = 0;  // y counts rows from the bottom, as the data do
    auto put = [&](uint8_t index) {
        if (x < width && y < height) pixels[static_cast<std::size_t>(height - 1 - y) * stride + x] = index;
        ++x;
    };
    while (at + 1 < size && y < height) {
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (uint8_t i = 0; i < count; ++i) put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of the bitmap
            break;
        } else if (value == 2) {  // a move
            if (at + 1 >= size) break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {  // a literal run, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1u) / 2u : value;
            if (size - at < bytes) break;
            for (uint8_t i = 0; i < value; ++i)
                put(four ? ((i & 1) ? (data[at + i / 2] & 0x0F) : (data[at + i / 2] >> 4)) : data[at + i]);
            at += (bytes + 1) & ~std::size_t{1};
        }
    }
    view = SURFOBJ{};
    view.sizlBitmap = rle->sizlBitmap;
    view.iBitmapFormat = BMF_8BPP;
    view.iType = STYPE_BITMAP;
    view.fjBitmap = BMF_TOPDOWN;
    view.pvBits = pixels.data();
    view.pvScan0 = pixels.data();
    view.cjBits = static_cast<ULONG>(pixels.size());
    view.lDelta = static_cast<LONG>(stride);
    return true;
}

}  // namespace engine
