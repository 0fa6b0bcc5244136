/*
 * Stores and reads one spooler printer's values through the engine, turning failures into 0 or the
 * caller's default. A binary value is built on the DWORD functions: its chunk count is kept under
 * the plain name and its pieces under names from chunkName, so the writer and the reader have to
 * agree on both. No state is kept between calls.
 */
#include "winnt/printer_data_values.h"

#include <cstring>

#include "runtime/heap.h"
#include "winnt/winnt_ids.h"

namespace winnt {

namespace {

// Digits come out lowest first and are appended backwards: 207 fills 7, 0, 2 and is read from the
// end. Ten places are enough for 4294967295, and the do-while yields one digit for 0.
RWWString decimal(uint32_t value) {
    char16_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    RWWString text;
    while (n) text += digits[--n];
    return text;
}

}  // namespace

RWWString chunkName(const RWWString& name, uint32_t index) {
    RWWString text = name;
    text += kChunkNameSeparator;
    text += decimal(index);
    return text;
}

int32_t setPrinterDataDword(HANDLE printer, const RWWString& name, uint32_t value) {
    if (!printer) return 0;
    BYTE bytes[kDwordSize];
    // Lowest byte first whatever the host's order, matching the read in printerDataDword:
    // 0x12345678 is stored as 78 56 34 12.
    for (uint32_t i = 0; i < kDwordSize; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
    return EngSetPrinterData(printer, name.data(), REG_DWORD, bytes, kDwordSize) == ERROR_SUCCESS ? 1 : 0;
}

int32_t setPrinterDataString(HANDLE printer, const RWWString& name, const RWWString& text) {
    if (!printer) return 0;
    // Computed in 64 bits so that doubling a long text cannot wrap before the range test.
    const uint64_t size = uint64_t(text.length()) * sizeof(char16_t);
    if (size > UINT32_MAX) return 0;
    // The stored form is little-endian UTF-16, which is how the host holds it.
    return EngSetPrinterData(printer, name.data(), REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(size)) == ERROR_SUCCESS
               ? 1
               : 0;
}

int32_t setPrinterDataBlob(HANDLE printer, const RWWString& name, const void* data, uint32_t size) {
    if (!printer || (size && !data)) return 0;
    // The extra chunk takes the remainder, even an empty one: 500 bytes give 3 chunks of 248, 248
    // and 4, while 496 give 248, 248 and 0. Size 0 still stores one empty chunk, so the count is
    // never 0, which the reader takes as no value.
    const uint32_t chunks = size / kBlobChunkSize + 1;
    const int32_t counted = setPrinterDataDword(printer, name, chunks);
    if (!counted) return counted;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    uint32_t remaining = size;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t n = remaining < kBlobChunkSize ? remaining : kBlobChunkSize;
        // After the last full chunk the pointer stands at the end of the data, so an empty chunk
        // passes null instead.
        if (EngSetPrinterData(printer, chunkName(name, i).data(), REG_BINARY, n ? bytes : nullptr, n) !=
            ERROR_SUCCESS)
            return 0;
        bytes += n;
        remaining -= n;
    }
    return 1;
}

uint32_t printerDataDword(HANDLE printer, const RWWString& name, uint32_t defaultValue) {
    if (!printer) return defaultValue;
    BYTE bytes[kDwordSize] = {};
    DWORD type = REG_NONE;
    DWORD needed = 0;
    if (EngGetPrinterData(printer, name.data(), &type, bytes, kDwordSize, &needed) != ERROR_SUCCESS ||
        type != REG_DWORD || needed != kDwordSize)
        return defaultValue;
    uint32_t value = 0;
    for (uint32_t i = 0; i < kDwordSize; ++i) value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

RWWString printerDataString(HANDLE printer, const RWWString& name, const RWWString& defaultText) {
    if (!printer) return defaultText;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This call only asks for type and size, so ERROR_MORE_DATA is as good as success here. A
    // value of size 0 reads as the default.
    const DWORD first = EngGetPrinterData(printer, name.data(), &type, nullptr, 0, &size);
    if ((first != ERROR_SUCCESS && first != ERROR_MORE_DATA) || type != REG_SZ || size == 0 ||
        size > kMaxStringValueBytes)
        return defaultText;
    // Strings are written without a terminating zero; the zeroed slack behind the data gives the
    // scan below an end.
    const uint32_t capacity = size + kStringReadSlack;
    BYTE* buffer = static_cast<BYTE*>(runtime::malloc(capacity));
    if (!buffer) return defaultText;
    std::memset(buffer, 0, capacity);
    RWWString text = defaultText;
    DWORD read = 0;
    // Type and size are checked again because the value may have changed between the two calls.
    if (EngGetPrinterData(printer, name.data(), &type, buffer, size, &read) == ERROR_SUCCESS && type == REG_SZ &&
        read != 0 && read <= size) {
        const char16_t* units = reinterpret_cast<const char16_t*>(buffer);
        std::size_t length = 0;
        while (length < capacity / sizeof(char16_t) && units[length]) ++length;
        text = RWWString(units, length);
    }
    runtime::free(buffer);
    return text;
}

int32_t printerDataBlob(HANDLE printer, const RWWString& name, void* buffer, uint32_t size, uint32_t& total) {
    total = 0;
    const uint32_t chunks = printerDataDword(printer, name, 0);
    if (chunks == 0) return 0;
    // The count comes from the printer data: the product may pass 32 bits.
    const uint64_t largest = uint64_t(kBlobChunkSize) * chunks;
    // The test uses full chunks because only their number is known before reading: 500 stored
    // bytes need a buffer of 744, and that is also the size reported. Past this point the product
    // is at most size, so it fits 32 bits.
    if (!buffer || size == 0 || size < largest) {
        total = largest > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(largest);
        return buffer && size ? 0 : 1;
    }
    BYTE* out = static_cast<BYTE*>(buffer);
    uint32_t offset = 0;
    // Each chunk lands right behind the bytes actually read so far, so a short last chunk leaves
    // no gap.
    for (uint32_t i = 0; i < chunks; ++i) {
        DWORD type = REG_NONE;
        DWORD read = 0;
        if (EngGetPrinterData(printer, chunkName(name, i).data(), &type, out + offset, size - offset, &read) !=
                ERROR_SUCCESS ||
            type != REG_BINARY || read > size - offset)
            return 0;
        offset += read;
    }
    // Set only after the last chunk, so a failure on the way leaves total at 0. For the 500-byte
    // value it becomes 500, not 744.
    total = offset;
    return 1;
}

}  // namespace winnt
