// Code pages over iconv: the system's OEM and ANSI code pages and the
// conversions between a code page and UTF-16.
#include "engine/ddi.h"
#include "engine/testing.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Defaults in force until QVEng_SetCodePages replaces them. They are atomic so that a conversion
// can read them while another thread sets them, without a lock.
std::atomic<USHORT> g_oemCodePage{437};
std::atomic<USHORT> g_ansiCodePage{1252};

constexpr char kWide[] = "UTF-16LE";
constexpr char kSubstitute = '?';

// The iconv name of a code page; false when it has none.
bool codePageName(UINT codePage, char* out, size_t cb) {
    // Code page 0 stands for the current ANSI page and is looked up afresh on each call.
    // EngUnicodeToMultiByteN and EngMultiByteToUnicodeN depend on this, as they pass 0.
    if (codePage == 0) codePage = g_ansiCodePage.load();
    switch (codePage) {
        case 1361: std::snprintf(out, cb, "JOHAB"); return true;
        case 65001: std::snprintf(out, cb, "UTF-8"); return true;
        case 20127: std::snprintf(out, cb, "ASCII"); return true;
        case 28591: std::snprintf(out, cb, "ISO-8859-1"); return true;
        default: break;
    }
    // Other numbers up to 65535 become a name such as CP1252 without a check that iconv knows it;
    // an unknown one fails later, when convert opens it.
    if (codePage > 0xFFFF) return false;
    std::snprintf(out, cb, "CP%u", codePage);
    return true;
}

// Converts with iconv, putting `substitute` (in the target's form, `width`
// bytes) for every character the target has no code for and for an
// incomplete character at the end; `step` is the source unit skipped on a
// bad character. Answers the bytes written, or -1.
INT convert(const char* to, const char* from, const char* source, size_t sourceBytes, char* target,
            size_t targetBytes, const char* substitute, size_t width, size_t step) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    // iconv wants a non-const pointer, though it only moves the pointer along and leaves the
    // source bytes alone.
    char* in = const_cast<char*>(source);
    size_t inLeft = sourceBytes;
    char* out = target;
    size_t outLeft = targetBytes;
    while (inLeft > 0) {
        // Even when it fails, iconv has moved both pointers and counts past what it converted, so
        // the loop goes on from the character that stopped it.
        size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        if (r != static_cast<size_t>(-1)) break;
        // A full target is no failure: the conversion stops there and the bytes that did fit are
        // counted.
        if (errno == E2BIG) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        if (outLeft < width) break;
        std::memcpy(out, substitute, width);
        out += width;
        outLeft -= width;
        // An incomplete character can only stand at the end, so the whole rest goes for one
        // substitute. A bad character costs one source unit: with a step of 2 and 6 bytes left, 4
        // remain to be tried.
        size_t skip = errno == EINVAL ? inLeft : (step < inLeft ? step : inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return static_cast<INT>(out - target);
}

}  // namespace

extern "C" void EngGetCurrentCodePage(USHORT* OemCodePage, USHORT* AnsiCodePage) {
    if (OemCodePage) *OemCodePage = g_oemCodePage.load();
    if (AnsiCodePage) *AnsiCodePage = g_ansiCodePage.load();
}

// This also changes what code page 0 means to later conversions.
extern "C" void QVEng_SetCodePages(USHORT oem, USHORT ansi) {
    g_oemCodePage = oem;
    g_ansiCodePage = ansi;
}

extern "C" INT EngMultiByteToWideChar(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                                      LPCSTR MultiByteString, INT BytesInMultiByteString) {
    char name[32];
    if (BytesInWideCharString < 0 || BytesInMultiByteString < 0) return -1;
    // A capacity of 0 or 1 byte holds no UTF-16 unit, so a null target is accepted with it.
    if ((BytesInWideCharString > 1 && !WideCharString) || (BytesInMultiByteString && !MultiByteString)) return -1;
    if (!codePageName(CodePage, name, sizeof name)) return -1;
    // The substitute as one UTF-16LE unit, low byte first, to match kWide.
    static const char kWideSubstitute[2] = {kSubstitute, 0};
    // Rounds the room down to whole units, so 7 bytes count as 6.
    size_t targetBytes = static_cast<size_t>(BytesInWideCharString) & ~size_t(1);
    return convert(kWide, name, MultiByteString, static_cast<size_t>(BytesInMultiByteString),
                   reinterpret_cast<char*>(WideCharString), targetBytes, kWideSubstitute, 2, 1);
}

extern "C" INT EngWideCharToMultiByte(UINT CodePage, LPCWSTR WideCharString, INT BytesInWideCharString,
                                      PSTR MultiByteString, INT BytesInMultiByteString) {
    char name[32];
    if (BytesInWideCharString < 0 || BytesInMultiByteString < 0) return -1;
    if ((BytesInWideCharString > 1 && !WideCharString) || (BytesInMultiByteString && !MultiByteString)) return -1;
    if (!codePageName(CodePage, name, sizeof name)) return -1;
    size_t sourceBytes = static_cast<size_t>(BytesInWideCharString) & ~size_t(1);
    // One byte is written for a substitute and two source bytes, a UTF-16 unit, are skipped for
    // it; the other direction has these widths the other way round.
    return convert(name, kWide, reinterpret_cast<const char*>(WideCharString), sourceBytes, MultiByteString,
                   static_cast<size_t>(BytesInMultiByteString), &kSubstitute, 1, 2);
}

extern "C" void EngUnicodeToMultiByteN(PSTR MultiByteString, ULONG MaxBytesInMultiByteString,
                                       ULONG* BytesInMultiByteString, LPCWSTR UnicodeString,
                                       ULONG BytesInUnicodeString) {
    // The mask clears the top bit, so that the cast to INT cannot turn a large length into a
    // negative one.
    INT n = EngWideCharToMultiByte(0, UnicodeString, static_cast<INT>(BytesInUnicodeString & 0x7FFFFFFF),
                                   MultiByteString, static_cast<INT>(MaxBytesInMultiByteString & 0x7FFFFFFF));
    // The function returns nothing, so a failed conversion shows only as 0 bytes, the same as an
    // empty one.
    if (BytesInMultiByteString) *BytesInMultiByteString = n > 0 ? static_cast<ULONG>(n) : 0;
}

extern "C" void EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                                       ULONG* BytesInUnicodeString, LPCSTR MultiByteString,
                                       ULONG BytesInMultiByteString) {
    INT n = EngMultiByteToWideChar(0, UnicodeString, static_cast<INT>(MaxBytesInUnicodeString & 0x7FFFFFFF),
                                   MultiByteString, static_cast<INT>(BytesInMultiByteString & 0x7FFFFFFF));
    if (BytesInUnicodeString) *BytesInUnicodeString = n > 0 ? static_cast<ULONG>(n) : 0;
}
