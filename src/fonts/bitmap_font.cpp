/*
 * Implements bitmap and TrueType fonts as pairs: a font object that callers use, and an
 * implementation that does the work. GBitmapFontImp owns a glyph manager that renders and caches
 * bitmaps; GTTFontImp derives from it and adds a font file for outlines and tables, falling back
 * on the inherited bitmaps for faces that need them. The font classes cast their implementation to
 * the type they need and answer 0 when it is missing or of another type. Stored fields begin with
 * a version, and one that differs fails the read.
 */
#include "fonts/bitmap_font.h"

#include "fonts/bitmap_font_manager.h"
#include "fonts/text_string.h"
#include "fonts/tt_font_file.h"
#include "fonts/ttflpool.h"
#include "framework/byte_buffer.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "platform/os_factory.h"

namespace {

// Both ends are included: a whole-range request covers 224 codes.
constexpr uint16_t kFirstRangeCode = 32;
constexpr uint16_t kLastRangeCode = 255;
// The units per em an outline font may have; a face outside them prints
// as bitmaps.
constexpr int32_t kLeastOutlineUnits = 16;
constexpr int32_t kMostOutlineUnits = 16384;

// For the font classes, which store no fields of their own here. The same version constant guards
// the fields of both implementations, so raising it makes stored data of all four classes
// unreadable.
void writeVersionOnly(GFieldWriter& out) { out.version(fonts::kBitmapFontVersion); }

void readVersionOnly(GFieldReader& in) {
    uint32_t version = 0;
    if (in.version(version) && version != fonts::kBitmapFontVersion) in.markFailed();
}

// Holds the value at the ends of the 16-bit range: 40000 becomes 32767, where a plain cast would
// wrap to -25536.
int16_t narrowed(int32_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

}  // namespace

// --- GBitmapFontImp -----------------------------------------------------------

QV_DEFINE_PERSISTENT(GBitmapFontImp, GFontImp, classid::GBitmapFontImp)
QV_DEFINE_STORED_FIELDS(GBitmapFontImp, GFontImp)

GBitmapFontImp::GBitmapFontImp(FONTOBJ* systemFont, const GTextMetrics& metrics, const GFontParams& params)
    : GFontImp(systemFont, metrics, params) {
    // The manager belongs to this object from here on. Without a factory none is made, and
    // isUsable then tells the caller.
    if (GOSFactory* factory = GOSFactory::instance()) glyphSource_ = factory->createBitmapFontManager();
}

GBitmapFontImp::~GBitmapFontImp() { delete glyphSource_; }

// The class ids have to match, so a TrueType implementation never equals a plain bitmap one.
// Managers are compared by content when they are two objects; two missing managers also count as
// equal.
bool GBitmapFontImp::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GFontImp::equals(other)) return false;
    const auto* o = dynamic_cast<const GBitmapFontImp*>(&other);
    if (!o) return false;
    return glyphSource_ == o->glyphSource_ ||
           (glyphSource_ && o->glyphSource_ && glyphSource_->isEqual(o->glyphSource_));
}

int32_t GBitmapFontImp::fontType() const { return fonts::kBitmapFontType; }

int GBitmapFontImp::isUsable() const { return glyphSource_ ? 1 : 0; }

// Moves the manager instead of sharing it, since each implementation deletes its own: the other is
// left without one and can give no bitmaps afterwards. The test for the same object keeps it from
// deleting the store it is about to take. Another kind of implementation changes nothing.
void GBitmapFontImp::adoptGlyphStore(GFontImp& other) {
    auto* o = dynamic_cast<GBitmapFontImp*>(&other);
    if (!o || o == this) return;
    delete glyphSource_;
    glyphSource_ = o->glyphSource_;
    o->glyphSource_ = nullptr;
    // The glyphs are the other's file's: so is the implementation now.
    setFileIdentity(o->fileIdentity());
}

int GBitmapFontImp::ensureGlyph(uint16_t code, int32_t) {
    if (!glyphSource_) return 0;
    // The manager's count before and after shows whether a glyph was added. Going from 40 to 41
    // moves the generation on; a glyph already in the cache leaves the count, and so the
    // generation, alone.
    const uint32_t before = glyphSource_->glyphCount();
    GGlyphRenderRequest request;
    request.fontObject = systemFont();
    request.glyph = code;
    request.cache = 1;
    request.renderAngle = params_.renderAngle;
    request.emHeight = metrics_.emHeight;
    request.scaleX = metrics_.scaleX;
    request.scaleY = metrics_.scaleY;
    request.embolden = emboldens();
    glyphSource_->ensureGlyph(request);
    if (glyphSource_->glyphCount() > before) bumpGlyphGeneration();
    // Success means only that there was a manager to ask; what the manager made of the request is
    // not passed on.
    return 1;
}

// Without the bitmap flag there is nothing to do, and that counts as success. The loop stops at
// the first code that fails.
int GBitmapFontImp::ensureCharRangeGlyphs(int32_t flags, int32_t charSet) {
    if (!(flags & fonts::kDownloadBitmapGlyphs)) return 1;
    for (uint32_t code = kFirstRangeCode; code <= kLastRangeCode; ++code) {
        if (!ensureGlyph(static_cast<uint16_t>(code), charSet)) return 0;
    }
    return 1;
}

// Works like the range version, over the codes of the text and with the text's own encoding. An
// empty text succeeds.
int GBitmapFontImp::ensureStringGlyphs(const GTextString& text, int32_t flags) {
    if (!(flags & fonts::kDownloadBitmapGlyphs)) return 1;
    for (uint32_t i = 0; i < text.length(); ++i) {
        if (!ensureGlyph(text.at(i), text.encoding())) return 0;
    }
    return 1;
}

// Renders with the same settings as ensureGlyph but leaves the cache alone. The bitmap pointer is
// cleared first, so it is null and not stale when there is no manager.
uint32_t GBitmapFontImp::glyph(uint16_t code, int32_t, GGlyphMetrics& metrics, GByteBuffer*& bitmap) {
    bitmap = nullptr;
    if (!glyphSource_) return 0;
    GGlyphRenderRequest request;
    request.fontObject = systemFont();
    request.glyph = code;
    // Glyphs enter the cache through ensureGlyph, which also moves the
    // generation on.
    request.cache = 0;
    request.renderAngle = params_.renderAngle;
    request.emHeight = metrics_.emHeight;
    request.scaleX = metrics_.scaleX;
    request.scaleY = metrics_.scaleY;
    request.embolden = emboldens();
    return glyphSource_->renderGlyph(request, metrics, bitmap);
}

int32_t GBitmapFontImp::glyphMetrics(uint16_t code, GGlyphMetrics& metrics) {
    if (!glyphSource_) return 0;
    return glyphSource_->glyphMetrics(systemFont(), code, static_cast<uint32_t>(params_.renderAngle.toLong()), 0,
                                      metrics);
}

bool GBitmapFontImp::glyphHeld(uint16_t code) const {
    return glyphSource_ && glyphSource_->holdsGlyph(systemFont(), code);
}

void GBitmapFontImp::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kBitmapFontVersion);
    out.object(glyphSource_);
}

// Reads in the order writeOwnFields writes: version, then manager. The present manager is replaced
// only once the whole read has succeeded; after a failure the object keeps what it had.
void GBitmapFontImp::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != fonts::kBitmapFontVersion) {
        in.markFailed();
        return;
    }
    GBitmapFontManager* source = in.objectAs<GBitmapFontManager>();
    if (!in.good()) {
        // An object may have been made before the reader failed, and nothing else here would free
        // it.
        delete source;
        return;
    }
    delete glyphSource_;
    glyphSource_ = source;
}

// --- GTTFontImp ---------------------------------------------------------------

QV_DEFINE_PERSISTENT(GTTFontImp, GBitmapFontImp, classid::GTTFontImp)
QV_DEFINE_STORED_FIELDS(GTTFontImp, GBitmapFontImp)

GTTFontImp::GTTFontImp(FONTOBJ* systemFont, const GTextMetrics& metrics, const GFontParams& params)
    : GBitmapFontImp(systemFont, metrics, params) {
    // The file handed out by the pool is this object's to delete, as the destructor does.
    if (GTTFontPool* pool = GTTFontPool::instance()) fontFile_ = pool->fontFileFor(systemFont);
}

GTTFontImp::~GTTFontImp() { delete fontFile_; }

// The base has already compared the class ids, the common fields and the glyph managers; only the
// font file is left.
bool GTTFontImp::equals(const GObject& other) const {
    if (this == &other) return true;
    if (!GBitmapFontImp::equals(other)) return false;
    const auto* o = dynamic_cast<const GTTFontImp*>(&other);
    if (!o) return false;
    return fontFile_ == o->fontFile_ || (fontFile_ && o->fontFile_ && fontFile_->isEqual(o->fontFile_));
}

int32_t GTTFontImp::fontType() const { return fonts::kTrueTypeFontType; }

// Depends on the font file alone, not on the bitmap manager as in the base: a face with its
// required tables is usable even when no bitmaps can be made.
int GTTFontImp::isUsable() const { return fontFile_ ? fontFile_->hasRequiredTables(systemFont()) : 0; }

void GTTFontImp::markForSave(uint32_t deviceId) {
    GBitmapFontImp::markForSave(deviceId);
    if (fontFile_) fontFile_->attachDevice(&deviceId);
}

// The file works in 32 bits, so the values go through wider copies that start from the caller's
// own. The caller's variables change only on success, held to the 16-bit range.
int GTTFontImp::underlineMetrics(int16_t& position, int16_t& thickness) {
    if (!fontFile_) return 0;
    int32_t p = position;
    int32_t t = thickness;
    const int32_t ok = fontFile_->underlineMetrics(systemFont(), metrics_.emHeight, &p, &t);
    if (ok) position = narrowed(p), thickness = narrowed(t);
    return ok;
}

int GTTFontImp::strikeOutMetrics(int16_t& position, int16_t& thickness) {
    if (!fontFile_) return 0;
    // The ascent is the starting value for the file's answer. It also stays in position when the
    // file fails, while thickness then keeps the caller's value; without a file both are
    // untouched.
    position = metrics_.ascent;
    int32_t p = position;
    int32_t t = thickness;
    const int32_t ok = fontFile_->strikeOutMetrics(systemFont(), metrics_.emHeight, &p, &t);
    if (ok) position = narrowed(p), thickness = narrowed(t);
    return ok;
}

int GTTFontImp::canRenderGlyphs() { return fontFile_ ? fontFile_->preload(systemFont(), metrics_.charSet) : 0; }

// Prepares outline data only; the bitmap cache and the glyph generation are not touched here. The
// file gets both the glyph index and the original code.
int GTTFontImp::ensureGlyph(uint16_t code, int32_t charSet) {
    if (!fontFile_) return 0;
    const uint16_t index = glyphIndex(code, charSet);
    const GTextMetrics copy = metrics_;
    return fontFile_->prepareGlyph(systemFont(), index, code, static_cast<uint16_t>(charSet),
                                   static_cast<uint32_t>(params_.glyphOption), copy);
}

// Units of 0 are not taken as out of range. Both bounds are allowed: 16, 2048 and 16384 stay
// outlines, 8 and 20000 ask for bitmaps. The keepBitmaps_ flag asks for them whatever the units.
bool GTTFontImp::keepsBitmaps() const {
    const int32_t units = metrics_.unitsPerEm;
    return keepBitmaps_ || (units != 0 && (units < kLeastOutlineUnits || units > kMostOutlineUnits));
}

int GTTFontImp::ensureBitmap(uint16_t code, int32_t charSet) {
    // The bitmap manager is asked by glyph index. A code in the glyph index encoding is one
    // already and must not be mapped a second time.
    const uint16_t handle = charSet == fonts::kEncodingGlyphIndices ? code : glyphIndex(code, charSet);
    // Named with its class on purpose: a plain call would reach the outline version above and make
    // no bitmap.
    return GBitmapFontImp::ensureGlyph(handle, charSet);
}

// Bitmaps come on top of outlines and only when outlines are asked for; the bitmap flag is not
// looked at. Unlike the base, the loop goes on after a failure, so one bad code does not keep the
// rest from being prepared, and the result is 0 if any failed.
int GTTFontImp::ensureCharRangeGlyphs(int32_t flags, int32_t charSet) {
    const bool outlines = flags & fonts::kDownloadOutlineData;
    const bool bitmaps = outlines && keepsBitmaps();
    int all = 1;
    for (uint32_t code = kFirstRangeCode; code <= kLastRangeCode; ++code) {
        if (outlines && !ensureGlyph(static_cast<uint16_t>(code), charSet)) all = 0;
        if (bitmaps && !ensureBitmap(static_cast<uint16_t>(code), charSet)) all = 0;
    }
    return all;
}

// The same rules as for the range. Both decisions are made once before the loop, as they hold for
// the whole text.
int GTTFontImp::ensureStringGlyphs(const GTextString& text, int32_t flags) {
    const bool outlines = flags & fonts::kDownloadOutlineData;
    const bool bitmaps = outlines && keepsBitmaps();
    int all = 1;
    for (uint32_t i = 0; i < text.length(); ++i) {
        if (outlines && !ensureGlyph(text.at(i), text.encoding())) all = 0;
        if (bitmaps && !ensureBitmap(text.at(i), text.encoding())) all = 0;
    }
    return all;
}

int32_t GTTFontImp::glyphMetrics(uint16_t code, GGlyphMetrics& metrics) {
    // Deviation: a glyph's placement asks the engine for its bitmap, but at
    // a size beyond the bitmaps' bound an outline font's glyphs go out as
    // outlines, and a bitmap made only to be measured takes megabytes and
    // a good part of a second there (a page of thousand-point text held
    // gigabytes). Its outline's bounds place it instead, within a pixel of
    // the bitmap's.
    if (metrics_.emHeight > fonts::kMostBitmapEmPixels && !keepsBitmaps() && systemFont())
        return fonts::outlineGlyphMetrics(systemFont(), code, metrics) ? 1 : 0;
    // Reached at ordinary sizes, for faces that keep bitmaps, and when there is no system font to
    // take an outline from.
    return GBitmapFontImp::glyphMetrics(code, metrics);
}

// From here to tableLength the calls go to the font file along with the system font it reads from.
// Without a file the result is 0 and whatever the caller passed by pointer stays as it was, so the
// result has to be checked before the output is used.
uint32_t GTTFontImp::loadTable(uint32_t index, int32_t cache, GByteBuffer** out) {
    return fontFile_ ? fontFile_->loadTable(systemFont(), index, cache, out) : 0;
}
uint32_t GTTFontImp::readTable(uint32_t index, uint32_t offset, int32_t cache, void* destination, uint32_t length) {
    return fontFile_ ? fontFile_->readTable(systemFont(), index, offset, cache, destination, length) : 0;
}
uint32_t GTTFontImp::glyphData(int32_t cache, uint16_t glyph, GByteBuffer** out) {
    return fontFile_ ? fontFile_->glyphData(systemFont(), cache, glyph, out) : 0;
}
// This and glyphOutlineSize also hand over the text metrics, which the plain table lookups do not
// need.
uint32_t GTTFontImp::glyphOutline(int32_t cache, uint16_t glyph, uint16_t code, GByteBuffer** out, uint32_t word1,
                                  uint32_t word2) {
    return fontFile_ ? fontFile_->glyphOutline(systemFont(), cache, glyph, code, out, word1, word2, metrics_) : 0;
}
uint32_t GTTFontImp::glyphOutlineSize(uint16_t glyph, uint16_t code, uint32_t word) {
    return fontFile_ ? fontFile_->glyphOutlineSize(systemFont(), glyph, code, word, metrics_) : 0;
}
uint32_t GTTFontImp::glyphOffset(uint16_t glyph) { return fontFile_ ? fontFile_->glyphOffset(systemFont(), glyph) : 0; }
int32_t GTTFontImp::fontBoundingBox(int16_t* xMin, int16_t* yMin, int16_t* xMax, int16_t* yMax) {
    return fontFile_ ? fontFile_->fontBoundingBox(systemFont(), xMin, yMin, xMax, yMax) : 0;
}
// Whether the font is vertical goes into the lookup too, so the index for a code can depend on it.
// A result of 0 is also TrueType's missing glyph, so it does not tell a missing file from an
// unmapped code.
uint16_t GTTFontImp::glyphIndex(uint16_t code, int32_t charSet) {
    return fontFile_ ? fontFile_->glyphIndex(systemFont(), isVertical(), code, static_cast<uint16_t>(charSet)) : 0;
}
int32_t GTTFontImp::glyphCount(uint16_t* count) { return fontFile_ ? fontFile_->glyphCount(systemFont(), count) : 0; }
int32_t GTTFontImp::typoDescender(int16_t* descender) {
    return fontFile_ ? fontFile_->typoDescender(systemFont(), descender) : 0;
}
int32_t GTTFontImp::horizontalMetrics(uint16_t glyph, uint16_t* advance, int16_t* bearing) {
    return fontFile_ ? fontFile_->horizontalMetrics(systemFont(), glyph, advance, bearing) : 0;
}
int32_t GTTFontImp::verticalMetrics(uint16_t glyph, uint16_t* advance, int16_t* bearing) {
    return fontFile_ ? fontFile_->verticalMetrics(systemFont(), glyph, advance, bearing) : 0;
}
uint32_t GTTFontImp::tableLength(uint32_t index) { return fontFile_ ? fontFile_->tableLength(systemFont(), index) : 0; }

void GTTFontImp::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kBitmapFontVersion);
    out.object(fontFile_);
}

// Follows the base's pattern: version first, then the object, and the old file is deleted only
// after a good read.
void GTTFontImp::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != fonts::kBitmapFontVersion) {
        in.markFailed();
        return;
    }
    GTTFontFile* file = in.objectAs<GTTFontFile>();
    if (!in.good()) {
        delete file;
        return;
    }
    delete fontFile_;
    fontFile_ = file;
}

// --- GBitmapFont ---------------------------------------------------------------

QV_DEFINE_PERSISTENT(GBitmapFont, GFont, classid::GBitmapFont)
QV_DEFINE_STORED_FIELDS(GBitmapFont, GFont)

GBitmapFont::GBitmapFont(const GFontRequest& request, const uint32_t& id)
    : GFont(new GBitmapFontImp(request.systemFont, request.metrics, request.params), request.device, id) {
    // Done in the body, once the base has taken the new implementation.
    keepSystemFont();
}

// A TrueType implementation passes this cast too, being derived from the bitmap one, so the glyph
// calls below serve both kinds of font.
GBitmapFontImp* GBitmapFont::bitmapImplementation() const { return dynamic_cast<GBitmapFontImp*>(implementation()); }

int32_t GBitmapFont::fontType() const { return implementation() ? implementation()->fontType() : 0; }
int GBitmapFont::isUsable() const { return implementation() ? implementation()->isUsable() : 0; }

// Clears the bitmap pointer itself when there is no implementation, so the caller sees the same
// outcome as from an implementation without a manager.
uint32_t GBitmapFont::glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap) {
    GBitmapFontImp* imp = bitmapImplementation();
    if (!imp) {
        bitmap = nullptr;
        return 0;
    }
    return imp->glyph(code, charSet, metrics, bitmap);
}

int32_t GBitmapFont::glyphMetrics(uint16_t code, GGlyphMetrics& metrics) {
    GBitmapFontImp* imp = bitmapImplementation();
    return imp ? imp->glyphMetrics(code, metrics) : 0;
}

bool GBitmapFont::glyphHeld(uint16_t code) const {
    GBitmapFontImp* imp = bitmapImplementation();
    return imp && imp->glyphHeld(code);
}

void GBitmapFont::writeOwnFields(GFieldWriter& out) const { writeVersionOnly(out); }
void GBitmapFont::readOwnFields(GFieldReader& in) { readVersionOnly(in); }

// --- GTTFont ---------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GTTFont, GBitmapFont, classid::GTTFont)
QV_DEFINE_STORED_FIELDS(GTTFont, GBitmapFont)

GTTFont::GTTFont(const GFontRequest& request, const uint32_t& id)
    : GBitmapFont(new GTTFontImp(request.systemFont, request.metrics, request.params), request.device, id) {
    // The base is built here from a ready implementation, not through the request constructor
    // above, so that constructor's call does not cover this class.
    keepSystemFont();
}

GTTFontImp* GTTFont::trueTypeImplementation() const { return dynamic_cast<GTTFontImp*>(implementation()); }

// Writes one forwarding method per use. The parameter list and the argument list each come in
// their own parentheses, which keep their commas from splitting the macro's arguments. A new entry
// needs a method of the same name on GTTFontImp that accepts those arguments; without a TrueType
// implementation the method returns 0 and leaves the outputs alone.
#define QV_TT_FORWARD(Type, name, params, args)             \
    Type GTTFont::name params {                             \
        GTTFontImp* imp = trueTypeImplementation();         \
        return imp ? imp->name args : 0;                    \
    }

QV_TT_FORWARD(uint32_t, loadTable, (uint32_t index, int32_t cache, GByteBuffer** out), (index, cache, out))
QV_TT_FORWARD(uint32_t, readTable,
              (uint32_t index, uint32_t offset, int32_t cache, void* destination, uint32_t length),
              (index, offset, cache, destination, length))
QV_TT_FORWARD(uint32_t, glyphData, (int32_t cache, uint16_t glyph, GByteBuffer** out), (cache, glyph, out))
QV_TT_FORWARD(uint32_t, glyphOutline,
              (int32_t cache, uint16_t glyph, uint16_t code, GByteBuffer** out, uint32_t word1, uint32_t word2),
              (cache, glyph, code, out, word1, word2))
QV_TT_FORWARD(uint32_t, glyphOutlineSize, (uint16_t glyph, uint16_t code, uint32_t word), (glyph, code, word))
QV_TT_FORWARD(uint32_t, glyphOffset, (uint16_t glyph), (glyph))
QV_TT_FORWARD(int32_t, fontBoundingBox, (int16_t * xMin, int16_t* yMin, int16_t* xMax, int16_t* yMax),
              (xMin, yMin, xMax, yMax))
QV_TT_FORWARD(uint16_t, glyphIndex, (uint16_t code, int32_t charSet), (code, charSet))
QV_TT_FORWARD(int32_t, glyphCount, (uint16_t * count), (count))
QV_TT_FORWARD(int32_t, typoDescender, (int16_t * descender), (descender))
QV_TT_FORWARD(int32_t, horizontalMetrics, (uint16_t glyph, uint16_t* advance, int16_t* bearing),
              (glyph, advance, bearing))
QV_TT_FORWARD(int32_t, verticalMetrics, (uint16_t glyph, uint16_t* advance, int16_t* bearing),
              (glyph, advance, bearing))
QV_TT_FORWARD(uint32_t, tableLength, (uint32_t index), (index))

#undef QV_TT_FORWARD

void GTTFont::writeOwnFields(GFieldWriter& out) const { writeVersionOnly(out); }
void GTTFont::readOwnFields(GFieldReader& in) { readVersionOnly(in); }

namespace fonts {

namespace {
// Fonts and implementations are listed separately, each with the function that creates an
// instance. A new class stored through this module needs its own row.
const framework::GClassRegistration kBitmapFontClasses[] = {
    {classid::GBitmapFont, "GBitmapFont", &GBitmapFont::createInstance},
    {classid::GBitmapFontImp, "GBitmapFontImp", &GBitmapFontImp::createInstance},
    {classid::GTTFont, "GTTFont", &GTTFont::createInstance},
    {classid::GTTFontImp, "GTTFontImp", &GTTFontImp::createInstance},
};
// Also a template argument, for the unregister function below, so it cannot become a local object.
framework::GClassGroup g_bitmapFontClasses(kBitmapFontClasses);
}  // namespace

bool registerBitmapFontClasses() { return g_bitmapFontClasses.registerClasses(&framework::unregisterGroup<g_bitmapFontClasses>); }

}  // namespace fonts
