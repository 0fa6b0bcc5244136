// Fonts downloaded as PCL bitmap soft fonts: the header (a format-20
// descriptor, or the universal format 16 with the font's resolution in a
// "BR" segment) and the characters as the scaled font renders them.
#include <cstring>

#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/font.h"
#include "fonts/scaled_font.h"
#include "framework/byte_buffer.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl_font_record.h"
#include "pcl/pcl_soft_font.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace {
// Format 16's descriptor proper, before its segments.
constexpr uint32_t kFormat16Descriptor = 72;
// Caps the capacity taken from the font's code range, so a range of 0 to 65535 is charged as 1024
// characters, not 65536.
constexpr uint32_t kMaxBitmapChars = 1024;

// Null when the font has no download record or one of another kind; both callers test for it
// before using the handle.
GPclFontHandle* pclHandleOf(const GScaledFont& font) {
    return dynamic_cast<GPclFontHandle*>(font.downloadRecord());
}
}  // namespace

namespace pcl {

// Fills the form at fixed offsets. The clearing comes first because fields not written below, and
// the tail of a short face name, must go out as 0.
uint32_t writeBitmapDescriptor(GScaledFont& font, const BitmapDescriptorForm& form, uint8_t* b) {
    const uint32_t length = form.universal ? kUniversalBitmapDescriptorSize : kBitmapDescriptorSize;
    std::memset(b, 0, length);
    GTextMetrics m;
    font.textMetrics(m);
    // The size field counts the descriptor proper. For format 16 that is 72 of the 90 bytes; the
    // other 18 are the "BR" segment (10), the closing segment (6), the reserved byte and the
    // checksum.
    runtime::putBigEndian16(b, form.universal ? kFormat16Descriptor : kBitmapDescriptorSize);
    b[2] = form.universal ? 16 : 20;
    b[3] = form.universal ? 3 : 2;
    runtime::putBigEndian16(b + 6, static_cast<uint16_t>(m.ascent));
    runtime::putBigEndian16(b + 8, static_cast<uint16_t>(m.maxCharWidth));
    runtime::putBigEndian16(b + 10, static_cast<uint16_t>(m.emHeight + m.internalLeading));
    b[13] = 1;
    runtime::putBigEndian16(b + 14, form.symbolSet);
    runtime::putBigEndian16(b + 16, kBitmapPitch);
    // A font without a resolution has no height in points.
    const int32_t resolutionY = font.resolutionY();
    if (resolutionY > 0) {
        // Division cuts to whole points, and the added 72 lifts heights just short of one: 49 dots
        // at 300 per inch give (3528 + 72) / 300 = 12 points, stored as 12 * 1200 / 72 = 200.
        const int32_t points = (int32_t{m.emHeight} * 72 + 72) / resolutionY;
        runtime::putBigEndian16(b + 18, static_cast<uint32_t>(points * 1200 / 72));
    }
    b[24] = static_cast<uint8_t>(strokeWeightFor(m.weight));
    b[25] = form.typefaceLow;
    b[26] = kTypefaceHigh;
    b[28] = kQualityLetter;
    b[30] = static_cast<uint8_t>(kBitmapUnderline);
    runtime::putBigEndian16(b + 38, form.universal ? 65535 : 255);
    const RWCString& face = font.faceName();
    // At most 16 bytes are copied, with no terminator.
    std::memcpy(b + 48, face.data(), face.length() < 16 ? face.length() : 16);
    if (form.universal) {
        b[70] = kScalingBitmap;
        b[72] = 'B';
        b[73] = 'R';
        runtime::putBigEndian32(b + 74, 4);
        runtime::putBigEndian16(b + 78, static_cast<uint16_t>(font.resolutionX()));
        runtime::putBigEndian16(b + 80, static_cast<uint16_t>(font.resolutionY()));
        b[82] = 0xFF;
        b[83] = 0xFF;
        // Size 0, reserved byte, then the checksum over the bytes from 64 on.
        uint32_t sum = 0;
        // Must run after every other byte from 64 on is set, b[70] included. The last byte brings
        // the sum to a multiple of 256: a sum of 1000 leaves 232, so 24 is stored. The outer
        // remainder turns 256 into 0 when the sum is already a multiple.
        for (uint32_t i = 64; i < length - 1; ++i) sum += b[i];
        b[length - 1] = static_cast<uint8_t>((256 - sum % 256) % 256);
    } else {
        runtime::putBigEndian16(b + 64, static_cast<uint16_t>(font.resolutionX()));
        runtime::putBigEndian16(b + 66, static_cast<uint16_t>(font.resolutionY()));
    }
    return length;
}

// Byte 1 is 0 to mark a first block, where continuation blocks carry 1. Byte 2 is the descriptor
// size without the first two bytes, 16 - 2 = 14. The last field counts quarter dots, so a width of
// 20 is sent as 80.
void writeBitmapCharDescriptor(const GGlyphMetrics& g, uint8_t* out) {
    out[0] = 4;
    out[1] = 0;
    out[2] = 14;
    out[3] = 1;
    out[4] = 0;
    out[5] = 0;
    runtime::putBigEndian16(out + 6, static_cast<uint16_t>(g.originX));
    runtime::putBigEndian16(out + 8, static_cast<uint16_t>(g.originY));
    runtime::putBigEndian16(out + 10, static_cast<uint16_t>(g.width));
    runtime::putBigEndian16(out + 12, static_cast<uint16_t>(g.height));
    runtime::putBigEndian16(out + 14, static_cast<uint16_t>(4 * g.width));
}

int pcl5eDownloadBitmapHeader(GPcl5e& g, GScaledFont& font) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record()) return 0;
    const bool universal = g.capabilities().capFontDownload != 0;
    const uint32_t first = font.firstChar(), last = font.lastChar();
    // Both ends count: codes 32 to 255 give 224. A last code below the first gives 0 instead of
    // wrapping round.
    uint32_t capacity = last >= first ? last - first + 1 : 0;
    if (capacity > kMaxBitmapChars) capacity = kMaxBitmapChars;
    handle->setId(static_cast<int16_t>(capacity));
    // A capacity of 224 takes one block and no extra; 256 takes one block plus the extra one, and
    // 1024 takes four plus one. With no reserve, 224 characters are charged 1024 + 650 = 1674
    // bytes.
    const uint32_t blocks = capacity < 256 ? 1 : (capacity + 255) / 256;
    const uint32_t extra = capacity >= 256 ? 1 : 0;
    const uint32_t charge = (blocks + g.printerMemory().reserveKilobytes() + extra) * 1024 + 650;
    // Stops when there is room, no download list or nothing left to evict; in the last two cases
    // the header is sent all the same.
    while (g.printerMemory().remaining() < charge + 8 && g.downloadList() && g.downloadList()->evictOne() != 0) {
    }

    const uint32_t fontNumber = handle->pclFontNumber();
    uint8_t b[pcl::kUniversalBitmapDescriptorSize];
    const uint32_t length =
        pcl::writeBitmapDescriptor(font, {universal, pcl::kBitmapSymbolSet, static_cast<uint8_t>(fontNumber)}, b);
    g.leaveHpgl(0, 0);
    pcl5eSelectDownloadFont(g, fontNumber);
    // The template reads register A, so it is set first. A length of 68 expands to escape, then
    // ")s68W", and exactly that many bytes must follow.
    g.expander().setRegister('A', static_cast<int32_t>(length));
    g.expander().expand("#1B)s%fA%A0W");
    pcl5eSendSoftFontBytes(g, b, length);
    handle->addBytes(length);
    handle->addBytes(charge);
    handle->setStamp(g.nextFontUseSerial());
    return 1;
}

bool pcl5eDownloadBitmapChars(GPcl5e& g, GScaledFont& font, const uint16_t* codes, const uint16_t* charCodes,
                              uint32_t count) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record() || !codes || !charCodes || count == 0) return true;
    if (handle->id() == 0) return true;
    // Comes before the header test below, because it may start the font afresh.
    const uint32_t n = pcl::charsToSend(*handle, charCodes, count);
    if (n == 0) return true;
    const int64_t em = font.emHeight() > 0 ? font.emHeight() : 0;
    // Estimates one bit per dot of an em square for each character: an em of 50 gives 6 * 50 = 300
    // bytes, so ten need 3000. The 64-bit arithmetic keeps large fonts from overflowing.
    const int64_t need = int64_t(n) * (em / 8) * em;
    while (int64_t(g.printerMemory().remaining()) < need && g.downloadList() && g.downloadList()->evictOne() != 0) {
    }
    if (handle->size() == 0 && pcl5eDownloadBitmapHeader(g, font) == 0) return true;

    const int32_t codeType = handle->wordB();
    bool selected = false;
    bool all = true;
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Also catches a code repeated within this string, since each one sent is marked before
        // the next turn.
        if (handle->hasChar(charCodes[i])) continue;
        handle->addCounter(1);
        GGlyphMetrics glyph;
        GByteBuffer* bitmap = nullptr;
        // A glyph or block that cannot be had for want of memory stops the
        // output: the text would print without the character.
        const uint32_t failedBefore = runtime::failedAllocations();
        // The look-up uses codes[i], while charCodes[i] is the code sent and marked. The loop owns
        // the returned bitmap and deletes it on each path.
        const uint32_t size = font.glyph(codes[i], codeType, glyph, bitmap);
        // Rows arrive padded to 32 bits; a bitmap shorter than its rows is
        // not sent.
        const uint32_t rowBytes = glyph.width > 0 ? (uint32_t(glyph.width) + 7) / 8 : 0;
        const uint32_t data = glyph.height > 0 ? rowBytes * uint32_t(glyph.height) : 0;
        if (!bitmap || size == 0 || data == 0 || bitmap->length() < data) {
            // Worked out before the bitmap is deleted, as it reads its length.
            const bool had = (bitmap && bitmap->length() != 0) || (font.font() && font.font()->glyphHeld(codes[i]));
            delete bitmap;
            // Tested before `had`, so that a stop for want of memory is not also counted as a lost
            // character.
            if (pcl5eStopForMemory(g, failedBefore)) break;
            // A glyph with ink that cannot be had (a replayed page whose
            // font kept too little) fails the text rather than print it
            // without the character; an empty one (a space) needs nothing.
            if (!had) all = false;
            continue;
        }
        const uint32_t length = pcl::kBitmapCharDescriptorSize + data;
        auto* block = static_cast<uint8_t*>(runtime::malloc(length));
        if (!block) {
            delete bitmap;
            pcl5eStopForMemory(g, failedBefore);
            break;
        }
        pcl::writeBitmapCharDescriptor(glyph, block);
        std::memcpy(block + pcl::kBitmapCharDescriptorSize, bitmap->data(), data);
        delete bitmap;
        // The font is selected once, just before the first block, so a string of blanks alone
        // selects nothing here.
        if (!selected) {
            g.leaveHpgl(0, 0);
            pcl5eSelectDownloadFont(g, handle->pclFontNumber());
            selected = true;
        }
        // The character code must precede its data: code 65 expands to escape, then "*c65E".
        g.expander().setRegister('A', charCodes[i]);
        g.expander().expand("#1B*c%fA%A0E");
        pcl::sendCharacterBlocks(g, block, length);
        runtime::free(block);
        // Marked only once sent. Skipped glyphs stay unmarked and are looked up again by the next
        // call.
        handle->markChar(charCodes[i]);
        bytes += length;
    }
    // Reached after a break too, so characters sent before a stop are still charged.
    if (bytes) handle->addBytes(bytes);
    return all;
}

}  // namespace pcl
