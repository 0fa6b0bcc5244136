// Font and string objects of the engine stand-in, served by FreeType.
//
// A font object is a private record whose first member is the FONTOBJ the
// driver sees. It holds the whole file image (a collection stays whole), a
// FreeType face on it, the face's metrics as an IFIMETRICS block and the
// notional-to-device transform. Notional space is the face's font units with
// y down, so the scaling has positive factors and a glyph above the baseline
// has negative device y.
//
// A file is read once while font objects use it: every font object made from
// the same file shares one image. Each font object keeps the advances and
// glyph handles it has worked out until it is deleted. The glyphs served
// (bits, paths) go into one cache of every font object, bounded in bytes:
// a glyph bitmap at a thousand points takes megabytes, and a page of such
// text would otherwise hold every one of them for the job's life. The
// glyphs asked for least recently leave first; what a font object has last
// answered stays until its next request, as the caller may still read it.
#include "store_seal.h"

#include "engine/ddi.h"
#include "engine/testing.h"
#include "drawing_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <fcntl.h>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kDefaultFontDirectory = "/usr/share/fonts/truetype/dejavu";

// --- The font list ---------------------------------------------------------------------------

struct ListedFace {
    std::string path;
    ULONG faceIndex;
    std::string fullName;
};

std::mutex g_listMutex;
std::string g_fontDirectory = kDefaultFontDirectory;
// Until a directory is set, every TrueType font installed on the machine is
// listed too (after the default directory's), as an engine lists every
// installed font.
bool g_allInstalled = true;
bool g_listRead = false;
std::vector<ListedFace> g_fontList;

bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// UTF-8 of a UTF-16BE name string.
std::string utf8FromUtf16be(const FT_Byte* s, FT_UInt length) {
    std::string out;
    for (FT_UInt i = 0; i + 1 < length; i += 2) {
        uint32_t c = (uint32_t(s[i]) << 8) | s[i + 1];
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < length) {
            const uint32_t d = (uint32_t(s[i + 2]) << 8) | s[i + 3];
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A name of the face as UTF-16 units: platform 3 (encoding 1, or 0 for a
// symbol font), US English preferred, else the first language found.
std::u16string faceName(FT_Face face, FT_UShort nameId) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    std::u16string best;
    bool found = false;
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
        if (name.platform_id != TT_PLATFORM_MICROSOFT || name.name_id != nameId) continue;
        if (name.encoding_id != TT_MS_ID_UNICODE_CS && name.encoding_id != TT_MS_ID_SYMBOL_CS) continue;
        if (found && name.language_id != TT_MS_LANGID_ENGLISH_UNITED_STATES) continue;
        std::u16string s;
        for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
            s += char16_t((uint16_t(name.string[k]) << 8) | name.string[k + 1]);
        best = s;
        if (found || name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
            if (name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) return best;
        }
        found = true;
    }
    return best;
}

std::string utf8(const std::u16string& s) {
    std::vector<FT_Byte> be;
    for (char16_t c : s) {
        be.push_back(FT_Byte(c >> 8));
        be.push_back(FT_Byte(c & 0xFF));
    }
    return utf8FromUtf16be(be.data(), FT_UInt(be.size()));
}

void readFontList();

// The files of the installed fonts with TrueType outlines (TrueType, and
// OpenType with TrueType outlines), as fontconfig knows them.
std::vector<std::string> installedTrueTypeFiles() {
    std::vector<std::string> files;
    errno = 0;
    const bool initialised = FcInit();
    qveng_note_open_failure(errno);
    if (!initialised) return files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FONTFORMAT, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    // Fontconfig that could not open its configuration or caches lists
    // less, and says only why on standard error.
    qveng_note_open_failure(errno);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch || !format) continue;
        if (std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0) continue;
        const std::string path(reinterpret_cast<const char*>(file));
        if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    }
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    // The library's configuration and caches go with it: the list is read
    // once, nothing of fontconfig is kept.
    FcFini();
    return files;
}

// --- Matching a family name ------------------------------------------------------------------

// Names the job gives and the full names of the listed faces fontconfig
// matched them to ("" when none), kept until the list changes.
// A face matched to a name, and the styles the name asks for that the face
// lacks (FO_SIM_BOLD, FO_SIM_ITALIC).
struct MatchedFace {
    std::string face;
    FLONG simulations = 0;
};
std::map<std::string, MatchedFace> g_matched;

bool sameName(const char* a, const char* b) {
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a), reinterpret_cast<const FcChar8*>(b)) == 0;
}

// The family names of a pattern after fontconfig's substitution, best
// first (the family itself, its metric-compatible aliases, then the
// defaults of its generic family).
std::vector<std::string> substitutedFamilies(FcPattern* pattern) {
    std::vector<std::string> families;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        families.emplace_back(reinterpret_cast<const char*>(family));
    return families;
}

// The style words a name may end with, and what each asks for.
struct StyleWord {
    const char* word;
    int weight;  // FC_WEIGHT_*, or -1
    int slant;   // FC_SLANT_*, or -1
};
constexpr StyleWord kStyleWords[] = {
    {"Regular", FC_WEIGHT_REGULAR, -1}, {"Roman", -1, FC_SLANT_ROMAN},     {"Book", FC_WEIGHT_BOOK, -1},
    {"Bold", FC_WEIGHT_BOLD, -1},       {"Italic", -1, FC_SLANT_ITALIC},   {"Oblique", -1, FC_SLANT_OBLIQUE},
};

// Takes the last word off `family` when it is a style word, and the
// weight or slant it asks for into `weight` or `slant` (unless a later word
// set them); false when the last word is no style word.
bool takeStyleWord(std::string& family, int& weight, int& slant) {
    const std::size_t blank = family.find_last_of(' ');
    if (blank == std::string::npos || blank == 0) return false;
    const std::string last = family.substr(blank + 1);
    const StyleWord* style = nullptr;
    for (const StyleWord& w : kStyleWords)
        if (sameName(last.c_str(), w.word)) style = &w;
    if (!style) return false;
    if (style->weight >= 0 && weight < 0) weight = style->weight;
    if (style->slant >= 0 && slant < 0) slant = style->slant;
    family.erase(blank);
    while (!family.empty() && family.back() == ' ') family.pop_back();
    return !family.empty();
}

// The full name of the listed face that fontconfig matches to `family` in
// the weight and slant asked for (-1: any), or "" when what it matches is
// only the fallback of an unknown name: a face of the generic families'
// defaults (`defaults`, where an unknown name's substitutes start) that
// comes after them. The matched face's own weight and slant go to
// `faceWeight` and `faceSlant`.
std::string matchedFamily(FcConfig* config, const std::string& family, int weight, int slant,
                          const std::vector<std::string>& defaults, int& faceWeight, int& faceSlant) {
    faceWeight = FC_WEIGHT_REGULAR;
    faceSlant = FC_SLANT_ROMAN;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::string();
    std::string found;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Only faces with TrueType outlines: the engine serves no others.
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    if (weight >= 0) FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    if (slant >= 0) FcPatternAddInteger(pattern, FC_SLANT, slant);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::vector<std::string> families = substitutedFamilies(pattern);
    // The name's own families end where the generic defaults begin.
    for (std::size_t i = 1; i < families.size(); ++i) {
        bool generic = false;
        for (const std::string& d : defaults) generic = generic || sameName(families[i].c_str(), d.c_str());
        if (generic) {
            families.resize(i);
            break;
        }
    }
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    int index = 0;
    bool known = false;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcChar8* matched = nullptr;
        for (int i = 0; !known && FcPatternGetString(match, FC_FAMILY, i, &matched) == FcResultMatch; ++i)
            for (const std::string& f : families)
                known = known || sameName(reinterpret_cast<const char*>(matched), f.c_str());
    }
    if (known) {
        for (const ListedFace& face : g_fontList)
            if (face.path == reinterpret_cast<const char*>(file) && face.faceIndex == ULONG(index & 0xFFFF)) {
                found = face.fullName;
                break;
            }
        // The face's own weight and slant, from its file: the match carries
        // the ones asked for where the configuration synthesises a style.
        int faces = 0;
        if (FcPattern* own = FcFreeTypeQuery(file, index, nullptr, &faces)) {
            FcPatternGetInteger(own, FC_WEIGHT, 0, &faceWeight);
            FcPatternGetInteger(own, FC_SLANT, 0, &faceSlant);
            FcPatternDestroy(own);
        }
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

// The full name of the listed face that fontconfig matches to `name`: the
// whole name as a family ("Times New Roman"), else the name less its last
// style words ("Helvetica Bold Italic": Helvetica, bold and italic). ""
// when none matches more than an unknown name would.
MatchedFace matchedFace(const std::string& name) {
    errno = 0;
    FcConfig* config = FcInitLoadConfigAndFonts();
    // Fontconfig goes on without a configuration file or cache it could not
    // open (its aliases, its fonts): the match is then no match to trust.
    qveng_note_open_failure(errno);
    if (!config) return MatchedFace{};
    // The first default face of each generic family: where an unknown
    // name's substitutes start.
    std::vector<std::string> defaults;
    for (const char* generic : {"sans-serif", "serif", "monospace"}) {
        FcPattern* g = FcPatternCreate();
        if (!g) continue;
        FcPatternAddString(g, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
        FcConfigSubstitute(config, g, FcMatchPattern);
        const std::vector<std::string> families = substitutedFamilies(g);
        if (!families.empty() && !sameName(families[0].c_str(), generic)) defaults.push_back(families[0]);
        FcPatternDestroy(g);
    }
    std::string family = name;
    int weight = -1, slant = -1, faceWeight = 0, faceSlant = 0;
    MatchedFace found;
    found.face = matchedFamily(config, family, weight, slant, defaults, faceWeight, faceSlant);
    while (found.face.empty() && takeStyleWord(family, weight, slant))
        found.face = matchedFamily(config, family, weight, slant, defaults, faceWeight, faceSlant);
    FcConfigDestroy(config);
    if (found.face.empty()) return found;
    // The styles the name's words ask for, whether the whole name or the
    // family less them was matched.
    std::string words = name;
    int askedWeight = -1, askedSlant = -1;
    while (takeStyleWord(words, askedWeight, askedSlant)) {
    }
    // A bold or italic the family has no face for is simulated on the face
    // it has, as the platform's engine does: bold asked of a face lighter
    // than semibold, italic asked of an upright face.
    if (askedWeight >= FC_WEIGHT_DEMIBOLD && faceWeight < FC_WEIGHT_DEMIBOLD) found.simulations |= FO_SIM_BOLD;
    if (askedSlant > FC_SLANT_ROMAN && faceSlant == FC_SLANT_ROMAN) found.simulations |= FO_SIM_ITALIC;
    return found;
}

// The list, read when first needed; without memory it stays empty.
void ensureFontList() {
    if (g_listRead) return;
    try {
        readFontList();
    } catch (const std::bad_alloc&) {
        g_fontList.clear();
    }
}

void readFontList() {
    g_fontList.clear();
    g_listRead = true;
    std::vector<std::string> files;
    if (DIR* dir = opendir(g_fontDirectory.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (endsWith(name, ".ttf") || endsWith(name, ".ttc")) files.push_back(g_fontDirectory + "/" + name);
        }
        closedir(dir);
    } else {
        qveng_note_open_failure(errno);
    }
    std::sort(files.begin(), files.end());
    if (g_allInstalled) {
        std::vector<std::string> installed = installedTrueTypeFiles();
        std::sort(installed.begin(), installed.end());
        const std::string inDirectory = g_fontDirectory + "/";
        for (const std::string& file : installed)
            if (file.compare(0, inDirectory.size(), inDirectory) != 0) files.push_back(file);
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    for (const std::string& file : files) {
        // Only regular files are read: FreeType's open of a FIFO named like
        // a font would wait for a writer.
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        FT_Long faces = 1;
        for (FT_Long i = 0; i < faces; ++i) {
            FT_Face face = nullptr;
            errno = 0;
            if (FT_New_Face(library, file.c_str(), i, &face) != 0) {
                // A face left out for want of descriptors is no face missing.
                qveng_note_open_failure(errno);
                break;
            }
            faces = face->num_faces;
            g_fontList.push_back(ListedFace{file, ULONG(i), utf8(faceName(face, TT_NAME_ID_FULL_NAME))});
            FT_Done_Face(face);
        }
    }
    FT_Done_FreeType(library);
}

// --- Font objects ----------------------------------------------------------------------------

struct EngineXform {
    XFORMOBJ object{};  // first: the driver's pointer is this record's address
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1;  // row vectors: x' = x m11 + y m21, y' = x m12 + y m22
};

using FileImage = std::vector<uint8_t>;

struct EngineFont;

// What a font object has answered for one glyph and one kind of request:
// the record handed out points into it.
struct CachedGlyph {
    CachedGlyph() = default;
    CachedGlyph(const CachedGlyph&) = delete;
    CachedGlyph& operator=(const CachedGlyph&) = delete;
    ~CachedGlyph() {
        if (path) EngDeletePath(path);
    }
    GLYPHDATA glyph{};
    std::vector<uint8_t> bits;  // FO_GLYPHBITS: the GLYPHBITS block
    PATHOBJ* path = nullptr;    // FO_PATHOBJ: the glyph's path, owned
    // What the record counts for in the cache: its bits, or its path's
    // points and figures, and the record itself.
    std::size_t bytes = 0;
    // The font object and key it is kept under, and its place in the cache's
    // order of use.
    EngineFont* owner = nullptr;
    uint64_t key = 0;
    std::list<CachedGlyph*>::iterator used;
    // Its font object's last answer: not given up while it is.
    bool pinned = false;
};

struct EngineFont {
    FONTOBJ object{};  // first: the driver's pointer is this record's address
    EngineXform xform;
    std::shared_ptr<const FileImage> file;  // shared by the font objects of the file
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<uint8_t> ifi;  // IFIMETRICS followed by its strings and character sets
    ULONG ppemX = 100, ppemY = 100;
    uint16_t unitsPerEm = 0;
    // The rotation and mirroring alone (y-down), for FreeType's transform.
    double u11 = 1, u12 = 0, u21 = 0, u22 = 1;
    bool fixedPitch = false;
    // FreeType's face is not safe for two threads at once; the mutex also
    // guards the advances and handles.
    std::mutex mutex;
    // Guarded by g_glyphCacheMutex (after `mutex` when both are held): the
    // answers of FONTOBJ_cGetGlyphs kept in the glyph cache, by glyph
    // handle and request kind; the last answer when it is one of them
    // (pinned), else the last answer the cache did not keep.
    std::unordered_map<uint64_t, std::unique_ptr<CachedGlyph>> glyphs;
    CachedGlyph* current = nullptr;
    std::unique_ptr<CachedGlyph> held;
    // Unhinted advances (28.4) by glyph handle.
    std::unordered_map<HGLYPH, FIX> advances;
    // Glyph handles by character (a code point: a surrogate pair is one).
    std::unordered_map<uint32_t, HGLYPH> handles;
    // The face maps characters only through a symbol map (3,0), whose codes
    // are the characters' bytes in the private range U+F000 to U+F0FF.
    FT_CharMap symbolMap = nullptr;
};

struct EngineString {
    STROBJ object{};  // first
    std::vector<GLYPHPOS> positions;
    std::vector<WCHAR> text;
    ULONG batch = 0;
    ULONG next = 0;
    DWORD codePage = 0;
};

std::mutex g_fontMutex;
std::set<const void*> g_fonts;

// The glyph cache of every font object: its bound, the bytes it holds and
// its records from the least recently asked for. Held after a font
// object's mutex, never before one.
std::mutex g_glyphCacheMutex;
std::size_t g_glyphCacheLimit = QVENG_GLYPH_CACHE_BYTES;
std::size_t g_glyphCacheBytes = 0;
std::list<CachedGlyph*> g_glyphsByUse;
std::set<const void*> g_strings;
std::set<const void*> g_xforms;
std::atomic<ULONG> g_uniqCounter{0};

EngineFont* fontOf(FONTOBJ* pfo) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    return pfo && g_fonts.count(pfo) ? reinterpret_cast<EngineFont*>(pfo) : nullptr;
}

EngineXform* xformOf(XFORMOBJ* pxo) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    return pxo && g_xforms.count(pxo) ? reinterpret_cast<EngineXform*>(pxo) : nullptr;
}

EngineString* stringOf(STROBJ* pstro) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    return pstro && g_strings.count(pstro) ? reinterpret_cast<EngineString*>(pstro) : nullptr;
}

// Reads the whole file (its size from fstat as a first guess only: the file
// may change while it is read). A font file is a regular file: it is opened
// without waiting, so that a FIFO put in its place is refused at once
// rather than blocking the job. Throws std::bad_alloc without memory.
bool readFile(const char* path, FileImage& out) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        qveng_note_open_failure(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::size_t guess = 0;
    if (st.st_size > 0) guess = std::size_t(st.st_size);
    bool ok = true;
    try {
        out.clear();
        out.resize(guess + 1);
        std::size_t used = 0;
        for (;;) {
            if (used == out.size()) out.resize(out.size() * 2);
            const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            used += std::size_t(n);
        }
        out.resize(used);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        out.clear();
        throw;
    }
    ::close(fd);
    return ok;
}

// The file images in use, by path: one image per file while font objects
// hold it.
std::mutex g_fileMutex;
std::map<std::string, std::weak_ptr<const FileImage>> g_files;

// The shared image of the file; null when it cannot be read. Throws
// std::bad_alloc without memory.
std::shared_ptr<const FileImage> sharedFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    auto found = g_files.find(path);
    if (found != g_files.end()) {
        if (auto image = found->second.lock()) return image;
    }
    auto image = std::make_shared<FileImage>();
    if (!readFile(path.c_str(), *image)) return nullptr;
    // Forget the images nobody holds any more.
    for (auto it = g_files.begin(); it != g_files.end();)
        it = it->second.expired() ? g_files.erase(it) : std::next(it);
    g_files[path] = image;
    return image;
}

FWORD clampWord(long v) { return FWORD(std::clamp(v, -32768L, 32767L)); }

// Appends a NUL-terminated UTF-16 string to the block and answers its offset.
LONG_PTR appendName(std::vector<uint8_t>& block, const std::u16string& s) {
    const LONG_PTR at = LONG_PTR(block.size());
    for (char16_t c : s) {
        block.push_back(uint8_t(c & 0xFF));
        block.push_back(uint8_t(c >> 8));
    }
    block.push_back(0);
    block.push_back(0);
    return at;
}

// The face's metrics from its sfnt tables.
void buildMetrics(EngineFont& font, bool vertical) {
    IFIMETRICS ifi{};
    std::vector<uint8_t> block(sizeof(IFIMETRICS), 0);
    std::u16string family, style, full, unique;
    FT_Face face = font.face;
    if (face) {
        family = faceName(face, TT_NAME_ID_FONT_FAMILY);
        style = faceName(face, TT_NAME_ID_FONT_SUBFAMILY);
        full = faceName(face, TT_NAME_ID_FULL_NAME);
        unique = faceName(face, TT_NAME_ID_UNIQUE_ID);
        ifi.fwdUnitsPerEm = clampWord(face->units_per_EM);
        ifi.rclFontBox = RECTL{LONG(face->bbox.xMin), LONG(face->bbox.yMax), LONG(face->bbox.xMax),
                               LONG(face->bbox.yMin)};
        ifi.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_RETURNS_OUTLINES | FM_INFO_RETURNS_BITMAPS | FM_INFO_1BPP;
        ifi.wcDefaultChar = 0x20;
        ifi.wcBreakChar = 0x20;
        ifi.fwdLowestPPEm = 9;
        if (auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD)))
            ifi.fwdLowestPPEm = clampWord(head->Lowest_Rec_PPEM);
        if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
            ifi.fwdMacAscender = hhea->Ascender;
            ifi.fwdMacDescender = hhea->Descender;
            ifi.fwdMacLineGap = hhea->Line_Gap;
            ifi.fwdMaxCharInc = clampWord(hhea->advance_Width_Max);
        }
        bool fixed = false;
        if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
            ifi.fwdUnderscoreSize = post->underlineThickness;
            ifi.fwdUnderscorePosition = post->underlinePosition;
            ifi.lItalicAngle = LONG(post->italicAngle >> 16) * 10;
            fixed = post->isFixedPitch != 0;
        }
        font.fixedPitch = fixed;
        bool symbol = false;
        for (FT_Int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->platform_id == TT_PLATFORM_MICROSOFT &&
                face->charmaps[i]->encoding_id == TT_MS_ID_SYMBOL_CS)
                symbol = true;
        ifi.jWinCharSet = symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
        // The family from the PANOSE serif style: 2 to 10 have serifs.
        BYTE family = FF_SWISS;
        if (fixed) {
            family = FF_MODERN;
        } else if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
            if (os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10) family = FF_ROMAN;
        }
        ifi.jWinPitchAndFamily = BYTE((fixed ? FIXED_PITCH : VARIABLE_PITCH) | family);
        if (fixed) ifi.flInfo |= FM_INFO_OPTICALLY_FIXED_PITCH | FM_INFO_CONSTANT_WIDTH;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
            ifi.fsSelection = os2->fsSelection;
            ifi.fsType = os2->fsType;
            ifi.usWinWeight = os2->usWeightClass;
            ifi.fwdWinAscender = clampWord(os2->usWinAscent);
            ifi.fwdWinDescender = clampWord(os2->usWinDescent);
            ifi.fwdTypoAscender = os2->sTypoAscender;
            ifi.fwdTypoDescender = os2->sTypoDescender;
            ifi.fwdTypoLineGap = os2->sTypoLineGap;
            ifi.fwdAveCharWidth = os2->xAvgCharWidth;
            ifi.fwdStrikeoutSize = os2->yStrikeoutSize;
            ifi.fwdStrikeoutPosition = os2->yStrikeoutPosition;
            ifi.fwdSubscriptXSize = os2->ySubscriptXSize;
            ifi.fwdSubscriptYSize = os2->ySubscriptYSize;
            ifi.fwdSubscriptXOffset = os2->ySubscriptXOffset;
            ifi.fwdSubscriptYOffset = os2->ySubscriptYOffset;
            ifi.fwdSuperscriptXSize = os2->ySuperscriptXSize;
            ifi.fwdSuperscriptYSize = os2->ySuperscriptYSize;
            ifi.fwdSuperscriptXOffset = os2->ySuperscriptXOffset;
            ifi.fwdSuperscriptYOffset = os2->ySuperscriptYOffset;
            ifi.wcFirstChar = os2->usFirstCharIndex;
            ifi.wcLastChar = os2->usLastCharIndex;
            if (os2->version >= 2) {
                ifi.fwdXHeight = os2->sxHeight;
                ifi.fwdCapHeight = os2->sCapHeight;
                ifi.wcDefaultChar = os2->usDefaultChar;
                ifi.wcBreakChar = os2->usBreakChar;
            }
            std::memcpy(ifi.achVendId, os2->achVendID, 4);
            std::memcpy(ifi.panose, os2->panose, 10);
        }
        ifi.chFirstChar = BYTE(std::min<unsigned>(ifi.wcFirstChar, 255));
        ifi.chLastChar = BYTE(std::min<unsigned>(ifi.wcLastChar, 255));
        ifi.chDefaultChar = BYTE(std::min<unsigned>(ifi.wcDefaultChar, 255));
        ifi.chBreakChar = BYTE(std::min<unsigned>(ifi.wcBreakChar, 255));
    }
    ifi.ptlBaseline = POINTL{1, 0};
    ifi.ptlAspect = POINTL{1, 1};
    ifi.ptlCaret = POINTL{0, 1};
    if (vertical) family.insert(family.begin(), u'@');
    if (vertical && !full.empty()) full.insert(full.begin(), u'@');
    ifi.dpwszFamilyName = appendName(block, family);
    ifi.dpwszStyleName = appendName(block, style);
    ifi.dpwszFaceName = appendName(block, full);
    ifi.dpwszUniqueName = appendName(block, unique);
    while (block.size() % 4) block.push_back(0);
    // The character sets of the face, from the code pages OS/2 declares
    // (its own character set first), the list closed by DEFAULT_CHARSET.
    ifi.dpCharSets = LONG_PTR(block.size());
    block.push_back(ifi.jWinCharSet);
    static const struct {
        int bit;
        BYTE charSet;
    } kCodePageBits[] = {{0, ANSI_CHARSET},         {1, EASTEUROPE_CHARSET},   {2, RUSSIAN_CHARSET},
                         {3, GREEK_CHARSET},        {4, TURKISH_CHARSET},      {5, HEBREW_CHARSET},
                         {6, ARABIC_CHARSET},       {7, BALTIC_CHARSET},       {8, VIETNAMESE_CHARSET},
                         {16, THAI_CHARSET},        {17, SHIFTJIS_CHARSET},    {18, GB2312_CHARSET},
                         {19, HANGEUL_CHARSET},     {20, CHINESEBIG5_CHARSET}, {21, JOHAB_CHARSET},
                         {31, SYMBOL_CHARSET}};
    const TT_OS2* os2 = face ? static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)) : nullptr;
    if (os2 && os2->version >= 1) {
        for (const auto& cp : kCodePageBits)
            if ((os2->ulCodePageRange1 >> cp.bit) & 1 && cp.charSet != ifi.jWinCharSet) block.push_back(cp.charSet);
    }
    block.push_back(DEFAULT_CHARSET);
    while (block.size() % 8) block.push_back(0);
    ifi.cjThis = ULONG(block.size());
    std::memcpy(block.data(), &ifi, sizeof ifi);
    font.ifi = std::move(block);
}

void setTransform(EngineFont& font, const QVEngFontSpec& spec) {
    const double a = double(spec.angle) * M_PI / 180.0;
    double c = std::cos(a), s = std::sin(a);
    // Quarter turns are exact: no stray 1e-17 turns a scaling into a
    // general transform.
    if (std::fabs(c) < 1e-12) c = 0;
    if (std::fabs(s) < 1e-12) s = 0;
    const double mx = spec.mirrorX ? -1.0 : 1.0, my = spec.mirrorY ? -1.0 : 1.0;
    // y-down space: an anticlockwise turn on the page is x' = x c + y s,
    // y' = -x s + y c; mirroring applies to the notional axes first.
    font.u11 = mx * c;
    font.u21 = my * s;
    font.u12 = -mx * s;
    font.u22 = my * c;
    const double upem = font.unitsPerEm ? font.unitsPerEm : 2048;
    const double sx = font.ppemX / upem, sy = font.ppemY / upem;
    font.xform.m11 = font.u11 * sx;
    font.xform.m12 = font.u12 * sx;
    font.xform.m21 = font.u21 * sy;
    font.xform.m22 = font.u22 * sy;
    if (font.face) {
        // FreeType's y is up: conjugate with the flip of y.
        FT_Matrix m;
        m.xx = FT_Fixed(std::lround(font.u11 * 65536.0));
        m.xy = FT_Fixed(std::lround(-font.u21 * 65536.0));
        m.yx = FT_Fixed(std::lround(-font.u12 * 65536.0));
        m.yy = FT_Fixed(std::lround(font.u22 * 65536.0));
        FT_Set_Transform(font.face, &m, nullptr);
    }
}

void forgetGlyphs(EngineFont& font);

void destroyFont(EngineFont* font) {
    forgetGlyphs(*font);
    if (font->face) FT_Done_Face(font->face);
    if (font->library) FT_Done_FreeType(font->library);
    delete font;
}

// 28.4 of a device point given in font units (y up, as FreeType has them).
POINTFIX toDevice(const EngineFont& font, double x, double yUp) {
    const double y = -yUp;
    const double dx = x * font.xform.m11 + y * font.xform.m21;
    const double dy = x * font.xform.m12 + y * font.xform.m22;
    return POINTFIX{FIX(std::lround(dx * 16.0)), FIX(std::lround(dy * 16.0))};
}

// Builds a glyph's path from its unscaled outline.
struct PathBuilder {
    EngineFont* font;
    PATHOBJ* path;
    FT_Vector last{0, 0};
    bool open = false;
    bool ok = true;
    // The points and figures added, for what the path counts in the cache.
    std::size_t points = 0;
    std::size_t figures = 0;
};

int moveTo(const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    if (b->open) b->ok = b->ok && PATHOBJ_bCloseFigure(b->path);
    b->ok = b->ok && PATHOBJ_bMoveTo(b->path, toDevice(*b->font, to->x, to->y));
    b->last = *to;
    b->open = true;
    ++b->figures;
    ++b->points;
    return 0;
}

int lineTo(const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    POINTFIX p = toDevice(*b->font, to->x, to->y);
    b->ok = b->ok && PATHOBJ_bPolyLineTo(b->path, &p, 1);
    b->last = *to;
    ++b->points;
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    POINTFIX p[3] = {toDevice(*b->font, c1->x, c1->y), toDevice(*b->font, c2->x, c2->y),
                     toDevice(*b->font, to->x, to->y)};
    b->ok = b->ok && PATHOBJ_bPolyBezierTo(b->path, p, 3);
    b->last = *to;
    b->points += 3;
    return 0;
}

// A quadratic segment raised to the cubic of the same curve: the controls
// lie two thirds of the way from each end towards the quadratic control.
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    const double x0 = b->last.x, y0 = b->last.y;
    const double c1x = x0 + 2.0 * (control->x - x0) / 3.0, c1y = y0 + 2.0 * (control->y - y0) / 3.0;
    const double c2x = to->x + 2.0 * (control->x - to->x) / 3.0, c2y = to->y + 2.0 * (control->y - to->y) / 3.0;
    POINTFIX p[3] = {toDevice(*b->font, c1x, c1y), toDevice(*b->font, c2x, c2y), toDevice(*b->font, to->x, to->y)};
    b->ok = b->ok && PATHOBJ_bPolyBezierTo(b->path, p, 3);
    b->last = *to;
    b->points += 3;
    return 0;
}

// The unhinted advance in 28.4 device units along the baseline, from the
// font object's cache or worked out once. The caller holds font.mutex.
FIX advanceOf(EngineFont& font, HGLYPH hg) {
    if (!font.face) return 0;
    if (auto found = font.advances.find(hg); found != font.advances.end()) return found->second;
    if (FT_Load_Glyph(font.face, hg, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) != 0)
        return 0;
    const double upem = font.unitsPerEm ? font.unitsPerEm : 2048;
    FIX advance = FIX(std::lround(double(font.face->glyph->metrics.horiAdvance) * font.ppemX / upem * 16.0));
    // A fixed-pitch face steps by whole pixels, as an engine lays out a
    // monospaced line: its characters stand in columns.
    if (font.fixedPitch) advance = (advance + 8) & ~FIX(15);
    try {
        font.advances.emplace(hg, advance);
    } catch (const std::bad_alloc&) {
        // Not kept: worked out again next time.
    }
    return advance;
}

// The glyph of a character through the face's maps: its Unicode map, or a
// symbol map, which holds a character's byte at U+F000 + byte.
HGLYPH lookUpGlyph(EngineFont& font, uint32_t c) {
    if (!font.symbolMap) return FT_Get_Char_Index(font.face, c);
    if (font.face->charmap != font.symbolMap && FT_Set_Charmap(font.face, font.symbolMap) != 0) return 0;
    HGLYPH hg = FT_Get_Char_Index(font.face, c);
    if (hg == 0 && c < 0x100) hg = FT_Get_Char_Index(font.face, 0xF000 | c);
    if (hg == 0 && c >= 0xF000 && c <= 0xF0FF) hg = FT_Get_Char_Index(font.face, c & 0xFF);
    return hg;
}

// The glyph handle of a character (0 for none), from the font object's cache
// or looked up once. The caller holds font.mutex.
HGLYPH handleOf(EngineFont& font, uint32_t c) {
    if (!font.face) return 0;
    if (auto found = font.handles.find(c); found != font.handles.end()) return found->second;
    const HGLYPH hg = lookUpGlyph(font, c);
    try {
        font.handles.emplace(c, hg);
    } catch (const std::bad_alloc&) {
        // Not kept: looked up again next time.
    }
    return hg;
}

// The glyph's path into `out`. The caller holds font.mutex.
bool servePath(EngineFont& font, HGLYPH hg, CachedGlyph& out) {
    // First: it loads the glyph itself.
    const FIX advance = advanceOf(font, hg);
    if (FT_Load_Glyph(font.face, hg, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const double upem = font.unitsPerEm ? font.unitsPerEm : 2048;
    if (font.object.flFontType & FO_SIM_BOLD) FT_Outline_Embolden(&slot->outline, FT_Pos(upem / 24));
    if (font.object.flFontType & FO_SIM_ITALIC) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    PathBuilder builder{&font, EngCreatePath()};
    if (!builder.path) return false;
    FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    if (FT_Outline_Decompose(&slot->outline, &funcs, &builder) != 0) builder.ok = false;
    if (builder.open) builder.ok = builder.ok && PATHOBJ_bCloseFigure(builder.path);
    if (!builder.ok) {
        EngDeletePath(builder.path);
        return false;
    }
    out.path = builder.path;
    // A point as the engine's path keeps it (its place and flags), a
    // figure's record.
    out.bytes = sizeof(CachedGlyph) + builder.points * 16 + builder.figures * 64;
    out.glyph = GLYPHDATA{};
    out.glyph.gdf.ppo = out.path;
    out.glyph.hg = hg;
    out.glyph.fxD = advance;
    RECTFX bounds;
    PATHOBJ_vGetBounds(out.path, &bounds);
    out.glyph.fxA = bounds.xLeft;
    out.glyph.fxAB = bounds.xRight;
    out.glyph.fxInkTop = -bounds.yTop;
    out.glyph.fxInkBottom = bounds.yBottom;
    out.glyph.rclInk = RECTL{bounds.xLeft >> 4, bounds.yTop >> 4, (bounds.xRight + 15) >> 4,
                             (bounds.yBottom + 15) >> 4};
    return true;
}

// The glyph's bits into `out`. The caller holds font.mutex.
bool serveBits(EngineFont& font, HGLYPH hg, CachedGlyph& out) {
    const FIX advance = advanceOf(font, hg);
    if (FT_Load_Glyph(font.face, hg, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (font.object.flFontType & FO_SIM_BOLD) FT_GlyphSlot_Embolden(slot);
    if (font.object.flFontType & FO_SIM_ITALIC) FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.rows && bm.width) return false;
    const ULONG cx = bm.width, cy = bm.rows;
    const ULONG row = (cx + 7) / 8;
    try {
        out.bits.assign(offsetof(GLYPHBITS, aj) + std::max<std::size_t>(std::size_t(row) * cy, 1), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto* gb = reinterpret_cast<GLYPHBITS*>(out.bits.data());
    gb->ptlOrigin = POINTL{slot->bitmap_left, -slot->bitmap_top};
    gb->sizlBitmap = SIZEL{LONG(cx), LONG(cy)};
    for (ULONG y = 0; y < cy; ++y) {
        const unsigned char* src = bm.buffer + (bm.pitch >= 0 ? std::ptrdiff_t(y) * bm.pitch
                                                              : std::ptrdiff_t(cy - 1 - y) * -bm.pitch);
        std::memcpy(gb->aj + std::size_t(y) * row, src, row);
    }
    out.bytes = sizeof(CachedGlyph) + out.bits.size();
    out.glyph = GLYPHDATA{};
    out.glyph.gdf.pgb = gb;
    out.glyph.hg = hg;
    out.glyph.fxD = advance;
    out.glyph.fxA = gb->ptlOrigin.x * 16;
    out.glyph.fxAB = (gb->ptlOrigin.x + LONG(cx)) * 16;
    out.glyph.fxInkTop = -gb->ptlOrigin.y * 16;
    out.glyph.fxInkBottom = (gb->ptlOrigin.y + LONG(cy)) * 16;
    out.glyph.rclInk = RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + LONG(cx),
                             gb->ptlOrigin.y + LONG(cy)};
    return true;
}

// Takes the record out of the cache and frees it. The caller holds
// g_glyphCacheMutex (a path's deletion takes the engine's object lock
// after it, which nothing holds while it waits for this one).
void giveUp(CachedGlyph& record) {
    EngineFont& font = *record.owner;
    g_glyphsByUse.erase(record.used);
    g_glyphCacheBytes -= record.bytes;
    if (font.current == &record) font.current = nullptr;
    font.glyphs.erase(record.key);
}

// Gives up the records asked for least recently, pinned ones aside, until
// `room` more bytes fit under the bound or nothing more can go. The caller
// holds g_glyphCacheMutex.
void makeRoom(std::size_t room) {
    auto full = [room] { return g_glyphCacheBytes > g_glyphCacheLimit || g_glyphCacheLimit - g_glyphCacheBytes < room; };
    for (auto it = g_glyphsByUse.begin(); it != g_glyphsByUse.end() && full();) {
        CachedGlyph& record = **it++;
        if (!record.pinned) giveUp(record);
    }
}

// The font object's last answer becomes `record` (null: one the cache did
// not keep, or none); the one before is given up when the cache did not
// keep it. The caller holds g_glyphCacheMutex.
void setCurrent(EngineFont& font, CachedGlyph* record) {
    if (font.current) font.current->pinned = false;
    font.current = record;
    if (record) record->pinned = true;
    font.held.reset();
}

// Empties the font object's part of the cache and its last answer.
void forgetGlyphs(EngineFont& font) {
    std::lock_guard<std::mutex> lock(g_glyphCacheMutex);
    setCurrent(font, nullptr);
    while (!font.glyphs.empty()) giveUp(*font.glyphs.begin()->second);
}

// The record for the glyph and request kind: from the cache, or made and
// kept while the cache has room (else held as the font object's last
// answer only). Null when there is no such glyph or no memory. The caller
// holds font.mutex.
GLYPHDATA* cachedGlyph(EngineFont& font, HGLYPH hg, ULONG iMode) {
    const uint64_t key = (uint64_t(hg) << 1) | (iMode == FO_PATHOBJ ? 1u : 0u);
    {
        std::lock_guard<std::mutex> lock(g_glyphCacheMutex);
        if (auto found = font.glyphs.find(key); found != font.glyphs.end()) {
            CachedGlyph& cached = *found->second;
            g_glyphsByUse.splice(g_glyphsByUse.end(), g_glyphsByUse, cached.used);
            setCurrent(font, &cached);
            // A path handed out again starts its enumeration afresh, as a
            // new one would.
            if (cached.path) PATHOBJ_vEnumStart(cached.path);
            return &cached.glyph;
        }
    }
    auto made = std::unique_ptr<CachedGlyph>(new (std::nothrow) CachedGlyph);
    if (!made) return nullptr;
    if (!(iMode == FO_PATHOBJ ? servePath(font, hg, *made) : serveBits(font, hg, *made))) return nullptr;
    std::lock_guard<std::mutex> lock(g_glyphCacheMutex);
    setCurrent(font, nullptr);
    CachedGlyph& record = *made;
    record.owner = &font;
    record.key = key;
    makeRoom(record.bytes);
    bool kept = false;
    if (g_glyphCacheBytes + record.bytes <= g_glyphCacheLimit) {
        // Without memory for its place the record is not kept; the answer
        // stands all the same. (The map makes its room first, so that the
        // insertion can fail only before it takes the record.)
        try {
            font.glyphs.reserve(font.glyphs.size() + 1);
            record.used = g_glyphsByUse.insert(g_glyphsByUse.end(), &record);
            kept = true;
        } catch (const std::bad_alloc&) {
        }
        if (kept) {
            try {
                font.glyphs.emplace(key, std::move(made));
            } catch (const std::bad_alloc&) {
                g_glyphsByUse.erase(record.used);
                kept = false;
            }
        }
    }
    if (!kept) {
        // The font object's last answer only, until its next request.
        font.held = std::move(made);
        return &record.glyph;
    }
    g_glyphCacheBytes += record.bytes;
    setCurrent(font, &record);
    return &record.glyph;
}

}  // namespace

namespace engine {

ULONG emPixels(FONTOBJ* pfo) {
    EngineFont* font = fontOf(pfo);
    return font ? std::max(font->ppemX, font->ppemY) : 0;
}

}  // namespace engine

// --- Font list -------------------------------------------------------------------------------

extern "C" int QVEng_SetFontDirectory(const char* dir) {
    if (dir && (!*dir || std::strlen(dir) > 4096)) return 0;
    std::lock_guard<std::mutex> lock(g_listMutex);
    g_fontDirectory = dir ? dir : kDefaultFontDirectory;
    g_allInstalled = dir == nullptr;
    g_listRead = false;
    g_fontList.clear();
    g_matched.clear();
    return 1;
}

extern "C" int QVEng_MatchFontStyle(const char* name, char* fullName, size_t cbName, FLONG* simulations) {
    if (simulations) *simulations = 0;
    if (!name || !*name || std::strlen(name) > 1024 || !fullName || cbName == 0) return 0;
    std::lock_guard<std::mutex> lock(g_listMutex);
    ensureFontList();
    MatchedFace found;
    try {
        const auto known = g_matched.find(name);
        if (known != g_matched.end()) {
            found = known->second;
        } else {
            found = matchedFace(name);
            g_matched.emplace(name, found);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (found.face.empty() || found.face.size() >= cbName) return 0;
    std::memcpy(fullName, found.face.c_str(), found.face.size() + 1);
    if (simulations) *simulations = found.simulations;
    return 1;
}

extern "C" int QVEng_MatchFont(const char* name, char* fullName, size_t cbName) {
    return QVEng_MatchFontStyle(name, fullName, cbName, nullptr);
}

extern "C" ULONG QVEng_FontCount(void) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    ensureFontList();
    return ULONG(g_fontList.size());
}

extern "C" int QVEng_FontInfo(ULONG index, char* path, size_t cbPath, ULONG* faceIndex, char* fullName,
                              size_t cbName) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    ensureFontList();
    if (index >= g_fontList.size()) return 0;
    const ListedFace& f = g_fontList[index];
    if (path && f.path.size() >= cbPath) return 0;
    if (fullName && f.fullName.size() >= cbName) return 0;
    if (path) std::memcpy(path, f.path.c_str(), f.path.size() + 1);
    if (fullName) std::memcpy(fullName, f.fullName.c_str(), f.fullName.size() + 1);
    if (faceIndex) *faceIndex = f.faceIndex;
    return 1;
}

// --- Font objects ----------------------------------------------------------------------------

extern "C" FONTOBJ* QVEng_CreateFont(const QVEngFontSpec* spec) {
    if (!spec) return nullptr;
    EngineFont* font = new (std::nothrow) EngineFont;
    if (!font) return nullptr;
    ULONG faceIndex = spec->faceIndex;
    bool ok = true;
    try {
        if (spec->data) {
            const auto* p = static_cast<const uint8_t*>(spec->data);
            font->file = std::make_shared<const FileImage>(p, p + spec->size);
        } else if (spec->path) {
            font->file = sharedFile(spec->path);
            ok = font->file != nullptr;
        } else if (spec->fullName) {
            std::string path;
            {
                std::lock_guard<std::mutex> lock(g_listMutex);
                ensureFontList();
                for (const ListedFace& f : g_fontList)
                    if (f.fullName == spec->fullName) {
                        path = f.path;
                        faceIndex = f.faceIndex;
                        break;
                    }
            }
            if (!path.empty()) font->file = sharedFile(path);
            ok = font->file != nullptr;
        } else {
            ok = false;
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok && FT_Init_FreeType(&font->library) != 0) ok = false;
    if (!ok) {
        destroyFont(font);
        return nullptr;
    }
    if (FT_New_Memory_Face(font->library, font->file->data(), FT_Long(font->file->size()), FT_Long(faceIndex),
                           &font->face) != 0 ||
        !FT_IS_SFNT(font->face) || !FT_IS_SCALABLE(font->face)) {
        // A file FreeType refuses still gets a font object, only an empty
        // one: the driver reads the file image itself.
        if (!spec->data) {
            destroyFont(font);
            return nullptr;
        }
        if (font->face) FT_Done_Face(font->face);
        font->face = nullptr;
    }
    font->ppemX = spec->ppemX ? spec->ppemX : 100;
    font->ppemY = spec->ppemY ? spec->ppemY : 100;
    if (font->face) {
        font->unitsPerEm = font->face->units_per_EM;
        bool unicode = false;
        for (FT_Int i = 0; i < font->face->num_charmaps; ++i) {
            FT_CharMap map = font->face->charmaps[i];
            if (map->encoding == FT_ENCODING_UNICODE) unicode = true;
            if (map->platform_id == TT_PLATFORM_MICROSOFT && map->encoding_id == TT_MS_ID_SYMBOL_CS &&
                !font->symbolMap)
                font->symbolMap = map;
        }
        if (unicode) font->symbolMap = nullptr;
        if (FT_Set_Pixel_Sizes(font->face, font->ppemX, font->ppemY) != 0) {
            FT_Done_Face(font->face);
            font->face = nullptr;
            font->unitsPerEm = 0;
        }
    }
    try {
        buildMetrics(*font, (spec->flags & FO_VERT_FACE) != 0);
    } catch (const std::bad_alloc&) {
        destroyFont(font);
        return nullptr;
    }
    setTransform(*font, *spec);
    FONTOBJ& fo = font->object;
    if (spec->fixedUniq) {
        fo.iUniq = spec->iUniq;
    } else {
        ULONG next;
        do next = ++g_uniqCounter; while (next == 0);
        fo.iUniq = next;
    }
    fo.iFace = faceIndex + 1;
    fo.flFontType = ((spec->flags & FO_TYPE_RASTER) ? FO_TYPE_RASTER : FO_TYPE_TRUETYPE) |
                    (spec->flags & (FO_SIM_BOLD | FO_SIM_ITALIC | FO_VERT_FACE));
    fo.cxMax = font->face ? ULONG((font->face->bbox.xMax - font->face->bbox.xMin) * double(font->ppemX) /
                                  (font->unitsPerEm ? font->unitsPerEm : 1) + 1)
                          : 0;
    fo.iTTUniq = fo.iUniq;
    fo.iFile = reinterpret_cast<ULONG_PTR>(font);
    fo.sizLogResPpi = SIZE{spec->resX ? spec->resX : 600, spec->resY ? spec->resY : 600};
    fo.ulStyleSize = 0;
    std::lock_guard<std::mutex> lock(g_fontMutex);
    g_fonts.insert(font);
    g_xforms.insert(&font->xform);
    return &font->object;
}

extern "C" void QVEng_DeleteFont(FONTOBJ* pfo) {
    EngineFont* font = fontOf(pfo);
    if (!font) return;
    {
        std::lock_guard<std::mutex> lock(g_fontMutex);
        g_fonts.erase(font);
        g_xforms.erase(&font->xform);
    }
    destroyFont(font);
}

extern "C" int32_t QVEng_LiveFonts(void) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    return int32_t(g_fonts.size());
}

extern "C" size_t QVEng_GlyphCacheLimit(void) {
    std::lock_guard<std::mutex> lock(g_glyphCacheMutex);
    return g_glyphCacheLimit;
}

extern "C" size_t QVEng_SetGlyphCacheLimit(size_t bytes) {
    std::lock_guard<std::mutex> lock(g_glyphCacheMutex);
    const std::size_t before = g_glyphCacheLimit;
    g_glyphCacheLimit = std::max<std::size_t>(bytes, 1);
    makeRoom(0);
    return before;
}

extern "C" size_t QVEng_GlyphCacheBytes(void) {
    std::lock_guard<std::mutex> lock(g_glyphCacheMutex);
    return g_glyphCacheBytes;
}

extern "C" IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
    EngineFont* font = fontOf(pfo);
    return font ? reinterpret_cast<IFIMETRICS*>(font->ifi.data()) : nullptr;
}

extern "C" XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
    EngineFont* font = fontOf(pfo);
    return font ? &font->xform.object : nullptr;
}

extern "C" PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile) {
    EngineFont* font = fontOf(pfo);
    if (pcjFile) *pcjFile = 0;
    if (!font || !font->file || font->file->empty() || (font->object.flFontType & FO_TYPE_TRUETYPE) == 0)
        return nullptr;
    if (pcjFile) *pcjFile = ULONG(font->file->size());
    // The image is shared and read-only for the driver.
    return const_cast<uint8_t*>(font->file->data());
}

extern "C" ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
    EngineFont* font = fontOf(pfo);
    if (ppvGlyph) *ppvGlyph = nullptr;
    if (!font || !font->face || cGlyph != 1 || !phg || !ppvGlyph) return 0;
    const HGLYPH hg = *phg;
    if (FT_Long(hg) >= font->face->num_glyphs) return 0;
    if (iMode != FO_PATHOBJ && iMode != FO_GLYPHBITS) return 0;
    std::lock_guard<std::mutex> lock(font->mutex);
    GLYPHDATA* glyph = cachedGlyph(*font, hg, iMode);
    if (!glyph) return 0;
    *ppvGlyph = glyph;
    return 1;
}

extern "C" ULONG XFORMOBJ_iGetFloatObjXform(XFORMOBJ* pxo, FLOATOBJ_XFORM* pxfo) {
    EngineXform* x = xformOf(pxo);
    if (!x || !pxfo) return DDI_ERROR;
    FLOATOBJ_SetFloat(&pxfo->eM11, float(x->m11));
    FLOATOBJ_SetFloat(&pxfo->eM12, float(x->m12));
    FLOATOBJ_SetFloat(&pxfo->eM21, float(x->m21));
    FLOATOBJ_SetFloat(&pxfo->eM22, float(x->m22));
    FLOATOBJ_SetLong(&pxfo->eDx, 0);
    FLOATOBJ_SetLong(&pxfo->eDy, 0);
    return x->m12 == 0 && x->m21 == 0 ? GX_SCALE : GX_GENERAL;
}

extern "C" BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
    EngineXform* x = xformOf(pxo);
    if (!x || !pvIn || !pvOut || (iMode != XF_LTOL && iMode != XF_INV_LTOL)) return FALSE;
    double a = x->m11, b = x->m12, c = x->m21, d = x->m22;
    if (iMode == XF_INV_LTOL) {
        const double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det)) return FALSE;
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        a = ia;
        b = ib;
        c = ic;
        d = id;
    }
    const auto* in = static_cast<const POINTL*>(pvIn);
    auto* out = static_cast<POINTL*>(pvOut);
    for (ULONG i = 0; i < cPoints; ++i) {
        const double px = in[i].x, py = in[i].y;
        const double nx = std::nearbyint(px * a + py * c), ny = std::nearbyint(px * b + py * d);
        out[i].x = LONG(std::clamp(nx, -2147483648.0, 2147483647.0));
        out[i].y = LONG(std::clamp(ny, -2147483648.0, 2147483647.0));
    }
    return TRUE;
}

// --- Strings ---------------------------------------------------------------------------------

extern "C" STROBJ* QVEng_CreateString(FONTOBJ* pfo, const WCHAR* text, ULONG count, POINTL origin, ULONG batch,
                                      DWORD codePage) {
    EngineFont* font = fontOf(pfo);
    if (!font || (count && !text)) return nullptr;
    // The characters: a surrogate pair is one character and one glyph.
    std::vector<uint32_t> characters;
    EngineString* s = new (std::nothrow) EngineString;
    if (!s) return nullptr;
    try {
        characters.reserve(count);
        for (ULONG i = 0; i < count; ++i) {
            const uint32_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                characters.push_back(0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
                ++i;
            } else {
                characters.push_back(c);
            }
        }
        s->text.assign(text, text + count);
        s->text.push_back(0);
        s->positions.resize(characters.size());
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    // A string with a character beyond 16 bits has fewer glyphs than
    // units: it goes as glyph indices, without the Unicode string.
    const bool glyphIndices = characters.size() != count;
    count = ULONG(characters.size());
    double along = 0;  // 28.4 along the baseline
    FIX firstAdvance = 0;
    bool samePitch = true;
    std::unique_lock<std::mutex> fontLock(font->mutex);
    for (ULONG i = 0; i < count; ++i) {
        const HGLYPH hg = handleOf(*font, characters[i]);
        const FIX advance = advanceOf(*font, hg);
        if (i == 0) firstAdvance = advance;
        samePitch = samePitch && advance == firstAdvance;
        GLYPHPOS& gp = s->positions[i];
        gp.hg = hg;
        gp.pgdf = nullptr;
        // Along the rotated baseline: the unit x direction of notional space.
        const double len = font->xform.m11 * font->xform.m11 + font->xform.m12 * font->xform.m12;
        const double ux = len > 0 ? font->xform.m11 / std::sqrt(len) : 1.0;
        const double uy = len > 0 ? font->xform.m12 / std::sqrt(len) : 0.0;
        gp.ptl = POINTL{origin.x + LONG(std::lround(along * ux / 16.0)), origin.y + LONG(std::lround(along * uy / 16.0))};
        along += advance;
    }
    fontLock.unlock();
    STROBJ& so = s->object;
    so.cGlyphs = count;
    so.flAccel = SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL | (glyphIndices ? SO_GLYPHINDEX_TEXTOUT : 0);
    so.ulCharInc = font->fixedPitch && samePitch && count ? ULONG((firstAdvance + 8) >> 4) : 0;
    so.pgp = s->positions.empty() ? nullptr : s->positions.data();
    so.pwszOrg = glyphIndices ? nullptr : s->text.data();
    if (count) {
        LONG left = s->positions[0].ptl.x, right = s->positions[count - 1].ptl.x;
        so.rclBkGround = RECTL{std::min(left, right), origin.y - LONG(font->ppemY), std::max(left, right) + LONG(font->ppemX),
                               origin.y + LONG(font->ppemY) / 4};
    }
    s->batch = batch;
    s->codePage = codePage;
    if (!s->codePage) {
        USHORT oem = 0, ansi = 0;
        EngGetCurrentCodePage(&oem, &ansi);
        s->codePage = ansi;
    }
    std::lock_guard<std::mutex> lock(g_fontMutex);
    g_strings.insert(s);
    return &s->object;
}

extern "C" void QVEng_DeleteString(STROBJ* pstro) {
    EngineString* s = stringOf(pstro);
    if (!s) return;
    {
        std::lock_guard<std::mutex> lock(g_fontMutex);
        g_strings.erase(s);
    }
    delete s;
}

extern "C" void STROBJ_vEnumStart(STROBJ* pstro) {
    if (EngineString* s = stringOf(pstro)) s->next = 0;
}

extern "C" BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgp) {
    if (pc) *pc = 0;
    if (ppgp) *ppgp = nullptr;
    EngineString* s = stringOf(pstro);
    if (!s || !pc || !ppgp) return BOOL(DDI_ERROR);
    const ULONG total = ULONG(s->positions.size());
    const ULONG left = total - std::min(s->next, total);
    const ULONG n = s->batch ? std::min(s->batch, left) : left;
    *pc = n;
    *ppgp = n ? s->positions.data() + s->next : nullptr;
    s->next += n;
    return s->next < total ? TRUE : FALSE;
}

extern "C" DWORD STROBJ_dwGetCodePage(STROBJ* pstro) {
    EngineString* s = stringOf(pstro);
    return s ? s->codePage : 0;
}
