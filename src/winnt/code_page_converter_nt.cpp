/*
 * Converts text between a kind's Windows code page and UTF-16 through the engine's two conversion
 * calls: each method first turns the kind into a code page by the table, and the string methods
 * answer 0 without calling the engine when there is none.
 */
#include "winnt/code_page_converter_nt.h"

#include "engine/ddi.h"
#include "runtime/byte_order.h"
#include "winnt/winnt_ids.h"

namespace {

struct KindCodePage {
    uint16_t kind;
    uint32_t codePage;
};

const KindCodePage kCodePages[] = {
    {4, 1252}, {5, 1250}, {6, 1254},  {7, 1253},  {8, 1255},  {9, 1256},  {12, 1257}, {14, 1251},
    {15, 874}, {17, 932}, {18, 936},  {19, 936},  {20, 949},  {21, 949},  {22, 1361}, {23, 950},
};

// Byte counts the engine takes: bounded so they stay positive.
constexpr uint32_t kMaxCount = 0x3FFFFFFF;

}  // namespace

uint32_t GCodePageConverterNT::codePageOf(uint16_t kind) {
    for (const KindCodePage& entry : kCodePages) {
        if (entry.kind == kind) return entry.codePage;
    }
    return 0;
}

char16_t GCodePageConverterNT::toUnicodeChar(uint16_t code, uint16_t kind) {
    const char byte = static_cast<char>(code & 0xFF);
    WCHAR wide = 0;
    // Only the low byte of `code` is converted, and a result other than one whole unit, the
    // engine's failure answer included, becomes 0.
    if (EngMultiByteToWideChar(codePageOf(kind), &wide, winnt::kWideCharBytes, &byte, 1) != winnt::kWideCharBytes)
        return 0;
    return wide;
}

int32_t GCodePageConverterNT::toUnicode(char16_t* destination, const char* source, uint16_t kind, uint32_t count) {
    const uint32_t codePage = codePageOf(kind);
    // The bound keeps the sizes below within a signed 32-bit INT: 2 x 0x3FFFFFFF + 1 is
    // 0x7FFFFFFF, the largest there is.
    if (!codePage || count > kMaxCount) return 0;
    return EngMultiByteToWideChar(codePage, destination, static_cast<INT>(2 * count + 1), source,
                                  static_cast<INT>(count));
}

uint16_t GCodePageConverterNT::fromUnicodeChar(char16_t character, uint16_t kind) {
    char bytes[winnt::kMaxCharBytes] = {};
    const INT n = EngWideCharToMultiByte(codePageOf(kind), &character, winnt::kWideCharBytes, bytes,
                                         winnt::kMaxCharBytes);
    // A double-byte character's code is its lead byte then its trail byte.
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    if (n == 1) return b[0];
    // Lead byte 0x82 and trail byte 0xA0 give the code 0x82A0.
    if (n == 2) return runtime::getBigEndian16(b);
    return 0;
}

int32_t GCodePageConverterNT::fromUnicode(char* destination, const char16_t* source, uint16_t kind, uint32_t count) {
    const uint32_t codePage = codePageOf(kind);
    if (!codePage || count > kMaxCount) return 0;
    // Room for two bytes a unit, the most a double-byte code page needs.
    return EngWideCharToMultiByte(codePage, source, static_cast<INT>(2 * count), destination,
                                  static_cast<INT>(2 * count));
}
