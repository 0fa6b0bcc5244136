/*
 * Turns Windows-style UTF-16 paths into host paths inside one store directory. A path is converted
 * to UTF-8, given forward slashes, stripped of a system root prefix, checked component by
 * component and joined to the store directory. The directory is shared state behind a mutex and is
 * read anew for each mapping, so a change affects later mappings but not strings already handed
 * out. Nothing here touches the file system.
 */
#include "path_map.h"

#include "engine/testing.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex g_storeMutex;
std::string g_storeDirectory = "printers";

constexpr size_t kMaxPathBytes = 4096;

// Prefixes that name the system root; the store directory stands for it.
const char* const kRootPrefixes[] = {"/systemroot/system32/", "/systemroot/"};

// Folds ASCII letters of `s` only, so `prefix` must be given in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool qveng_utf16_to_utf8(const char16_t* text, std::string& out) {
    out.clear();
    if (!text) return false;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading one unit ahead stays inside the string: at worst it is the terminator, which
            // fails the range test below.
            uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

bool qveng_utf8_to_utf16(const std::string& text, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c;
        size_t extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
        else return false;
        // `i + extra` is the index of the last continuation byte, so a sequence cut off by the end
        // of the text is refused before it is read.
        if (extra && i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        i += extra + 1;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return true;
}

std::string qveng_store_directory() {
    std::lock_guard<std::mutex> lock(g_storeMutex);
    return g_storeDirectory;
}

// `out` is filled only once every component has passed, so a refused path leaves it empty.
// "\SystemRoot\System32\spool\x.dll" becomes "spool/x.dll".
bool qveng_relative_path(const char16_t* path, std::string& out) {
    out.clear();
    std::string p;
    if (!qveng_utf16_to_utf8(path, p) || p.empty() || p.size() > kMaxPathBytes) return false;
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    for (const char* prefix : kRootPrefixes) {
        if (startsWithNoCase(p, prefix)) {
            p.erase(0, std::strlen(prefix));
            break;
        }
    }
    // A path still rooted after the prefix is gone lies outside the store's namespace and is
    // refused.
    if (p.empty() || p[0] == '/') return false;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // Parent steps are refused rather than resolved, even where "a/../b" would stay inside.
        if (part == "..") return false;
        // Unsigned, so UTF-8 bytes from 0x80 up don't compare as negative and count as control
        // characters.
        for (unsigned char c : part) {
            if (c == ':' || c < 0x20) return false;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return true;
}

bool qveng_map_path(const char16_t* path, std::string& out) {
    std::string rel;
    if (!qveng_relative_path(path, rel)) {
        out.clear();
        return false;
    }
    out = qveng_store_directory() + "/" + rel;
    return true;
}

extern "C" int QVEng_MapPath(LPCWSTR path, char* out, size_t cb) {
    std::string mapped;
    if (!out || cb == 0) return 0;
    out[0] = 0;
    // `cb` must cover the terminator too: "printers/a" needs 11 bytes. A longer result is refused,
    // not truncated, and `out` stays an empty string.
    if (!qveng_map_path(path, mapped) || mapped.size() + 1 > cb) return 0;
    std::memcpy(out, mapped.c_str(), mapped.size() + 1);
    return 1;
}

extern "C" int QVEng_SetStoreDirectory(const char* dir) {
    if (!dir) return 0;
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d.empty() || d.size() > kMaxPathBytes) return 0;
    std::lock_guard<std::mutex> lock(g_storeMutex);
    g_storeDirectory = d;
    return 1;
}

extern "C" const char* QVEng_StoreDirectory(void) {
    // The string lives until the next change of directory; the host and
    // tests set it once, before they read it.
    static thread_local std::string copy;
    // A copy per thread keeps the returned pointer off the shared string, which another thread may
    // be replacing.
    copy = qveng_store_directory();
    return copy.c_str();
}
