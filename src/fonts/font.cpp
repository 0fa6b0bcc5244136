#include "fonts/font.h"

#include "driver/device.h"
#include "driver/driver_server.h"
#include "fonts/download_handle.h"
#include "fonts/font_match.h"
#include "fonts/ftdtabse.h"
#include "fonts/shared_array.h"
#include "fonts/text_string.h"
#include "fonts/tt_font_file_nt.h"
#include "framework/angle.h"
#include "framework/fields.h"
#include "framework/object_reference_lock.h"
#include "platform/os_factory.h"
#include "runtime/heap.h"

namespace {

// Deviation: the stored implementation carries the mirror signs after the
// generation (version 2): a mirrored font spooled with its page and read
// back must still print mirrored, and be told apart from the same face
// unmirrored. A version-1 record reads as an unmirrored font.
// Deviation: version 3 adds the identity of the font file after the
// mirror signs (64 bits, low word first): a font read back must still be
// told apart from another file's face of the same name, weight and slant,
// or it would take that face's download. Versions 1 and 2 read as of an
// unknown file (0).
constexpr uint32_t kFontImpVersion = 3;
constexpr uint32_t kFontImpMirroredVersion = 2;
constexpr uint32_t kFontImpUnmirroredVersion = 1;
constexpr uint32_t kFontVersion = 1;
constexpr uint16_t kHoldersFull = 0xFFFF;
constexpr uint32_t kWidthBytes = 2;
constexpr char kVerticalMark = '@';

bool sameReal(const GReal& a, const GReal& b) { return a.toFloat() == b.toFloat(); }

// Angles are stored as whole degrees, truncated toward zero.
void putAngle(GFieldWriter& out, const GReal& angle) { out.i32(angle.toLong()); }

}  // namespace

// --- GTextMetrics ----------------------------------------------------------

void GTextMetrics::setFamilyName(const RWCString& name) {
    const std::string& text = name.str();
    const bool atSign = !text.empty() && text[0] == kVerticalMark;
    faceName = atSign ? RWCString(text.substr(1).c_str()) : name;
    vertical = atSign ? 1 : 0;
}

bool GTextMetrics::operator==(const GTextMetrics& o) const {
    return resolutionY == o.resolutionY && resolutionX == o.resolutionX && ascent == o.ascent &&
           internalLeading == o.internalLeading && externalLeading == o.externalLeading && italic == o.italic &&
           underlined == o.underlined && struckOut == o.struckOut && weight == o.weight && charSet == o.charSet &&
           sameReal(scaleX, o.scaleX) && sameReal(scaleY, o.scaleY) && emHeight == o.emHeight &&
           fixedPitch == o.fixedPitch && family == o.family && averageCharWidth == o.averageCharWidth &&
           maxCharWidth == o.maxCharWidth && firstChar == o.firstChar && lastChar == o.lastChar &&
           defaultChar == o.defaultChar && breakChar == o.breakChar && faceName == o.faceName &&
           vertical == o.vertical && unitsPerEm == o.unitsPerEm;
}

// --- GFontImp --------------------------------------------------------------

QV_DEFINE_KIND(GFontImp, GObject, classid::GFontImp)
QV_DEFINE_STORED_FIELDS(GFontImp, GObject)

GFontImp::GFontImp() = default;

GFontImp::GFontImp(FONTOBJ* systemFont, const GTextMetrics& metrics, const GFontParams& params)
    : metrics_(metrics), params_(params), systemFont_(systemFont), fontId_(GFontDatabase::nextFontId()),
      fileIdentity_(fonts::fontFileIdentity(systemFont)) {
    if (GOSFactory* factory = GOSFactory::instance()) fontMetrics_.assign(factory->createFontMetrics());
}

GFontImp::GFontImp(const GFontImp& other) : GObject(other) {}

GFontImp::~GFontImp() { delete downloadRecord_; }

bool GFontImp::equals(const GObject& other) const {
    if (this == &other) return true;
    if (!GObject::equals(other)) return false;
    const auto* o = dynamic_cast<const GFontImp*>(&other);
    if (!o || !(metrics_ == o->metrics_)) return false;
    const GFontParams& p = params_;
    const GFontParams& q = o->params_;
    if (!sameReal(p.escapementAngle, q.escapementAngle) || !sameReal(p.renderAngle, q.renderAngle) ||
        p.effectiveWeight != q.effectiveWeight || p.effectiveItalic != q.effectiveItalic ||
        p.effectiveUnderline != q.effectiveUnderline || p.effectiveStrikeOut != q.effectiveStrikeOut ||
        p.extraWord != q.extraWord || p.glyphOption != q.glyphOption || p.mirrorsX() != q.mirrorsX() ||
        p.mirrorsY() != q.mirrorsY())
        return false;
    if (fileIdentity_ != o->fileIdentity_) return false;
    const GFontMetrics* mine = fontMetrics_.get();
    const GFontMetrics* theirs = o->fontMetrics_.get();
    return mine == theirs || (mine && theirs && mine->isEqual(theirs));
}

int32_t GFontImp::fontType() const { return 0; }
int GFontImp::isUsable() const { return 0; }

const GTextMetrics* GFontImp::textMetrics() const { return &metrics_; }
const GFontParams* GFontImp::renderAttributes() const { return &params_; }
FONTOBJ* GFontImp::systemFont() const { return systemFont_; }
int16_t GFontImp::resolutionX() const { return metrics_.resolutionX; }
int16_t GFontImp::resolutionY() const { return metrics_.resolutionY; }
int16_t GFontImp::ascent() const { return metrics_.ascent; }
int16_t GFontImp::internalLeading() const { return metrics_.internalLeading; }
int16_t GFontImp::externalLeading() const { return metrics_.externalLeading; }
int32_t GFontImp::isItalic() const { return metrics_.italic; }
int32_t GFontImp::isUnderlined() const { return metrics_.underlined; }
int32_t GFontImp::isStruckOut() const { return metrics_.struckOut; }
uint16_t GFontImp::weight() const { return metrics_.weight; }
int32_t GFontImp::charSet() const { return metrics_.charSet; }
GReal& GFontImp::scaleX(GReal& result) const { return result = metrics_.scaleX; }
GReal& GFontImp::scaleY(GReal& result) const { return result = metrics_.scaleY; }
int16_t GFontImp::emHeight() const { return metrics_.emHeight; }
int32_t GFontImp::isFixedPitch() const { return metrics_.fixedPitch; }
int32_t GFontImp::family() const { return metrics_.family; }
int16_t GFontImp::averageCharWidth() const { return metrics_.averageCharWidth; }
int16_t GFontImp::maxCharWidth() const { return metrics_.maxCharWidth; }
uint16_t GFontImp::firstChar() const { return metrics_.firstChar; }
uint16_t GFontImp::lastChar() const { return metrics_.lastChar; }
uint16_t GFontImp::defaultChar() const { return metrics_.defaultChar; }
uint16_t GFontImp::breakChar() const { return metrics_.breakChar; }
const RWCString& GFontImp::faceName() const { return metrics_.faceName; }
int32_t GFontImp::isVertical() const { return metrics_.vertical; }
GReal& GFontImp::escapementAngle(GReal& result) const { return result = params_.escapementAngle; }
GReal& GFontImp::renderAngle(GReal& result) const { return result = params_.renderAngle; }
GReal& GFontImp::orientationAngle(GReal& result) const { return result = params_.orientationAngle; }
int32_t GFontImp::effectiveItalic() const { return params_.effectiveItalic; }
int32_t GFontImp::effectiveUnderline() const { return params_.effectiveUnderline; }
int32_t GFontImp::effectiveStrikeOut() const { return params_.effectiveStrikeOut; }
uint16_t GFontImp::effectiveWeight() const { return params_.effectiveWeight; }
uint32_t GFontImp::renderFlags() const { return params_.renderFlags; }

void GFontImp::markForSave(uint32_t) { saveMark_ = 1; }
void GFontImp::adoptGlyphStore(GFontImp&) {}

uint32_t GFontImp::bumpGlyphGeneration() {
    if (glyphGeneration_ != fonts::kFrozenGeneration) ++glyphGeneration_;
    return glyphGeneration_;
}

bool GFontImp::widthOf(uint16_t code, int16_t& width) {
    GFontMetrics* service = fontMetrics_.get();
    return service && service->charWidth(systemFont_, code, width);
}

int GFontImp::stringWidths(const GTextString& text, GSharedArray& widths) {
    if (!widths.makePrivate(kWidthBytes)) return 0;
    auto* w = static_cast<int16_t*>(widths.data());
    const uint32_t n = text.length() < widths.count() ? text.length() : widths.count();
    bool haveDefault = false;
    int16_t fallback = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int16_t width = 0;
        if (!widthOf(text.at(i), width)) {
            if (!haveDefault) {
                if (!widthOf(metrics_.defaultChar, fallback)) return 0;
                haveDefault = true;
            }
            width = fallback;
        }
        w[i] = width;
    }
    return 1;
}

int GFontImp::charWidths(uint16_t first, uint16_t last, GSharedArray& widths) {
    if (first > last) return 0;
    const uint32_t n = uint32_t{last} - first + 1;
    if (widths.count() < n || !widths.makePrivate(kWidthBytes)) return 0;
    auto* w = static_cast<int16_t*>(widths.data());
    // The part of the range the font covers; outside it every code takes
    // the default width. A font whose first character lies beyond its last
    // covers nothing.
    const uint32_t lo = first > metrics_.firstChar ? first : metrics_.firstChar;
    const uint32_t hi = last < metrics_.lastChar ? last : metrics_.lastChar;
    const bool covered = lo <= hi;
    bool haveDefault = false;
    int16_t fallback = 0;
    if (!covered || lo > first || hi < last) {
        if (!widthOf(metrics_.defaultChar, fallback)) return 0;
        haveDefault = true;
        for (uint32_t code = first; code <= last; ++code) {
            if (!covered || code < lo || code > hi) w[code - first] = fallback;
        }
        if (!covered) return 1;
    }
    GFontMetrics* service = fontMetrics_.get();
    if (service && service->rangeWidths(systemFont_, lo, hi, w + (lo - first))) return 1;
    if (!haveDefault && !widthOf(metrics_.defaultChar, fallback)) return 0;
    for (uint32_t code = lo; code <= hi; ++code) {
        int16_t width = 0;
        w[code - first] = widthOf(static_cast<uint16_t>(code), width) ? width : fallback;
    }
    return 1;
}

int GFontImp::underlineMetrics(int16_t& position, int16_t& thickness) {
    GFontMetrics* service = fontMetrics_.get();
    const auto cell = static_cast<int16_t>(metrics_.internalLeading + metrics_.emHeight);
    return service ? service->underlineMetrics(systemFont_, cell, position, thickness) : 0;
}

int GFontImp::strikeOutMetrics(int16_t& position, int16_t& thickness) {
    GFontMetrics* service = fontMetrics_.get();
    const auto cell = static_cast<int16_t>(metrics_.internalLeading + metrics_.emHeight);
    return service ? service->strikeOutMetrics(systemFont_, cell, position, thickness) : 0;
}

int GFontImp::canRenderGlyphs() { return 1; }
int GFontImp::ensureGlyph(uint16_t, int32_t) { return 0; }
int GFontImp::ensureCharRangeGlyphs(int32_t, int32_t) { return 0; }
int GFontImp::ensureStringGlyphs(const GTextString&, int32_t) { return 0; }

uint16_t GFontImp::fontNumber() const { return fontNumber_; }
uint16_t GFontImp::setFontNumber(uint16_t number) { return fontNumber_ = number; }
int32_t GFontImp::isInitialized() const { return initialized_; }
int32_t GFontImp::setInitialized(int32_t value) { return initialized_ = value; }

void GFontImp::setDownloadRecord(GDownloadHandle* record) {
    downloadRecord_ = record;
    GDownloadRecord* made = record ? record->record() : nullptr;
    if (made && made->sourceFile() == 0) made->setSourceFile(fileIdentity_);
}

GDownloadHandle* GFontImp::takeDownloadRecord() {
    GDownloadHandle* record = downloadRecord_;
    downloadRecord_ = nullptr;
    return record;
}

// Handles of one implementation come and go on several threads (a page
// let go while the engine destroys its font object), so the count changes
// under the driver's reference-count lock, as every other count does.
bool GFontImp::addHolder() {
    framework::ReferenceCountGuard guard;
    if (refCount_ == kHoldersFull) return false;
    ++refCount_;
    return true;
}

uint16_t GFontImp::removeHolder() {
    framework::ReferenceCountGuard guard;
    // A full count stays: its holders can no longer be told apart.
    if (refCount_ != 0 && refCount_ != kHoldersFull) --refCount_;
    return refCount_;
}

void GFontImp::writeOwnFields(GFieldWriter& out) const {
    const GTextMetrics& m = metrics_;
    const GFontParams& p = params_;
    out.version(kFontImpVersion);
    out.i16(m.resolutionY);
    out.i16(m.resolutionX);
    out.i16(m.ascent);
    out.i16(m.internalLeading);
    out.i16(m.externalLeading);
    out.i32(m.italic);
    out.i32(m.underlined);
    out.i32(m.struckOut);
    out.u16(m.weight);
    out.i32(m.charSet);
    out.f32(m.scaleX.toFloat());
    out.f32(m.scaleY.toFloat());
    out.i16(m.emHeight);
    out.i32(m.fixedPitch);
    out.i32(m.family);
    out.i16(m.averageCharWidth);
    out.i16(m.maxCharWidth);
    out.u16(m.firstChar);
    out.u16(m.lastChar);
    out.u16(m.defaultChar);
    out.u16(m.breakChar);
    out.string(m.faceName);
    out.i32(m.vertical);
    out.i16(m.unitsPerEm);
    putAngle(out, p.escapementAngle);
    putAngle(out, p.renderAngle);
    out.u16(p.effectiveWeight);
    out.i32(p.effectiveItalic);
    out.i32(p.effectiveUnderline);
    out.i32(p.effectiveStrikeOut);
    out.u32(p.renderFlags);
    putAngle(out, p.orientationAngle);
    out.i32(p.glyphOption);
    out.u32(p.extraWord);
    out.object(fontMetrics_.get());
    out.u32(fontId_);
    out.u32(glyphGeneration_);
    out.u32(p.mirrorX.bits());
    out.u32(p.mirrorY.bits());
    out.u32(static_cast<uint32_t>(fileIdentity_));
    out.u32(static_cast<uint32_t>(fileIdentity_ >> 32));
}

void GFontImp::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || (version != kFontImpVersion && version != kFontImpMirroredVersion &&
                                 version != kFontImpUnmirroredVersion))
        return;
    GTextMetrics m;
    GFontParams p;
    float scaleX = 0;
    float scaleY = 0;
    int32_t escapement = 0;
    int32_t render = 0;
    int32_t orientation = 0;
    bool ok = in.i16(m.resolutionY) && in.i16(m.resolutionX) && in.i16(m.ascent) && in.i16(m.internalLeading) &&
              in.i16(m.externalLeading) && in.i32(m.italic) && in.i32(m.underlined) && in.i32(m.struckOut) &&
              in.u16(m.weight) && in.i32(m.charSet) && in.f32(scaleX) && in.f32(scaleY) && in.i16(m.emHeight) &&
              in.i32(m.fixedPitch) && in.i32(m.family) && in.i16(m.averageCharWidth) && in.i16(m.maxCharWidth) &&
              in.u16(m.firstChar) && in.u16(m.lastChar) && in.u16(m.defaultChar) && in.u16(m.breakChar) &&
              in.string(m.faceName) && in.i32(m.vertical) && in.i16(m.unitsPerEm) && in.i32(escapement) &&
              in.i32(render) && in.u16(p.effectiveWeight) && in.i32(p.effectiveItalic) &&
              in.i32(p.effectiveUnderline) && in.i32(p.effectiveStrikeOut) && in.u32(p.renderFlags) &&
              in.i32(orientation) && in.i32(p.glyphOption) && in.u32(p.extraWord);
    if (!ok) return;
    // Held at once: a service shared with another object of the stream
    // stays safe for both.
    GCountedHandle<GFontMetrics> service(in.objectAs<GFontMetrics>());
    uint32_t fontId = 0;
    uint32_t generation = 0;
    if (!in.good() || !in.u32(fontId) || !in.u32(generation)) return;
    uint32_t mirrorX = real_bits::kPlusZero;
    uint32_t mirrorY = real_bits::kPlusZero;
    if (version >= kFontImpMirroredVersion && (!in.u32(mirrorX) || !in.u32(mirrorY))) return;
    uint32_t fileLow = 0;
    uint32_t fileHigh = 0;
    if (version >= kFontImpVersion && (!in.u32(fileLow) || !in.u32(fileHigh))) return;
    // Only the signs are kept: anything else would be a mirror of a kind
    // nothing makes.
    p.mirrorX = GReal::fromBits(mirrorX & real_bits::kMinusZero);
    p.mirrorY = GReal::fromBits(mirrorY & real_bits::kMinusZero);
    m.scaleX = GReal(scaleX);
    m.scaleY = GReal(scaleY);
    // Whole degrees, normalised into [0, 360) as every font angle is.
    p.escapementAngle = GAngle::normalize(GReal(escapement));
    p.renderAngle = GAngle::normalize(GReal(render));
    p.orientationAngle = GAngle::normalize(GReal(orientation));
    metrics_ = m;
    params_ = p;
    fontMetrics_ = service;
    fontId_ = fontId;
    glyphGeneration_ = generation;
    fileIdentity_ = uint64_t{fileHigh} << 32 | fileLow;
    systemFont_ = nullptr;
}

// --- GFont -----------------------------------------------------------------

QV_DEFINE_KIND(GFont, GObject, classid::GFont)
QV_DEFINE_STORED_FIELDS(GFont, GObject)

GFont::GFont(GFontImp* implementation, GDevice* device, const uint32_t& id)
    : GObject(id), imp_(implementation), device_(device) {
    if (imp_) imp_->addHolder();
}

GFont::GFont(const GFont& other) : GObject(other), imp_(other.imp_), device_(other.device_) {
    if (imp_) imp_->addHolder();
}

GFont::~GFont() { release(); }

void GFont::release() {
    GFontImp* imp = imp_;
    imp_ = nullptr;
    if (!imp) return;
    // The engine object may be gone with this holder: one bound for a single
    // use is forgotten with the first holder that goes, one kept by a handle
    // with that handle. It is forgotten while this holder still keeps the
    // implementation alive: once the count is dropped, another thread may let
    // go of the last holder and delete it.
    const GFont* keeper = imp->systemFontKeeper();
    if (!keeper || keeper == this) imp->setSystemFont(nullptr);
    if (imp->removeHolder() == 0) delete imp;
}

void GFont::rebind(GFontImp* counted, GDevice* device) {
    if (counted != imp_) {
        release();
        imp_ = counted;
    } else if (counted) {
        // Already bound: the extra count the caller brought goes back.
        counted->removeHolder();
    }
    device_ = device;
}

bool GFont::equals(const GObject& other) const {
    if (this == &other) return true;
    if (!GObject::equals(other)) return false;
    const auto* o = dynamic_cast<const GFont*>(&other);
    if (!o) return false;
    if (imp_ == o->imp_ || !imp_ || !o->imp_) return true;
    return imp_->equals(*o->imp_);
}

int32_t GFont::fontType() const { return 0; }
int GFont::isUsable() const { return 0; }

// Every forward answers its failure value when there is no implementation.
#define QV_FONT_FORWARD(Type, name, failure) \
    Type GFont::name() const { return imp_ ? imp_->name() : (failure); }
#define QV_FONT_FORWARD_REAL(name) \
    GReal& GFont::name(GReal& result) const { return imp_ ? imp_->name(result) : (result = GReal()); }

QV_FONT_METRICS(QV_FONT_FORWARD, QV_FONT_FORWARD_REAL)
QV_FONT_FORWARD(uint16_t, fontNumber, 0)
QV_FONT_FORWARD(int32_t, isInitialized, 0)

#undef QV_FONT_FORWARD
#undef QV_FONT_FORWARD_REAL

const RWCString& GFont::faceName() const {
    static const RWCString kNoName;
    return imp_ ? imp_->faceName() : kNoName;
}

int GFont::stringWidths(const GTextString& text, GSharedArray& widths) {
    return imp_ ? imp_->stringWidths(text, widths) : 0;
}
int GFont::charWidths(uint16_t first, uint16_t last, GSharedArray& widths) {
    return imp_ ? imp_->charWidths(first, last, widths) : 0;
}
int GFont::underlineMetrics(int16_t& position, int16_t& thickness) {
    return imp_ ? imp_->underlineMetrics(position, thickness) : 0;
}
int GFont::strikeOutMetrics(int16_t& position, int16_t& thickness) {
    return imp_ ? imp_->strikeOutMetrics(position, thickness) : 0;
}
uint16_t GFont::setFontNumber(uint16_t number) { return imp_ ? imp_->setFontNumber(number) : 0; }
int32_t GFont::setInitialized(int32_t value) { return imp_ ? imp_->setInitialized(value) : 0; }

int GFont::ensureCharRangeGlyphs(int32_t flags, int32_t charSet) {
    if (!imp_) return 0;
    if (imp_->renderFlags() & fonts::kRenderPrinterFont) return 1;
    if (imp_->canRenderGlyphs() != 1) return 0;
    return imp_->ensureCharRangeGlyphs(flags, charSet);
}

int GFont::ensureStringGlyphs(const GTextString& text, int32_t flags) {
    if (!imp_) return 0;
    if (imp_->renderFlags() & fonts::kRenderPrinterFont) {
        // A printer font prints without the driver's glyphs, but a string
        // it does not show goes in the face behind it, downloaded: a page
        // kept for later (a spooled page, replayed without the engine's
        // font object) keeps that face's tables and the string's glyphs.
        if ((imp_->fontType() & fonts::kFontTypeTrueTypeBit) && imp_->canRenderGlyphs() == 1)
            imp_->ensureStringGlyphs(text, flags);
        return 1;
    }
    if (imp_->canRenderGlyphs() != 1) return 0;
    return imp_->ensureStringGlyphs(text, flags);
}

void GFont::keepSystemFont() {
    if (imp_) imp_->setSystemFontKeeper(this);
}

void GFont::setSystemFont(FONTOBJ* font) {
    if (imp_) imp_->setSystemFont(font);
}

GDownloadHandle* GFont::downloadRecord() const { return imp_ ? imp_->downloadRecord() : nullptr; }

void GFont::setDownloadRecord(GDownloadHandle* record) {
    if (imp_) imp_->setDownloadRecord(record);
}

GDownloadHandle* GFont::takeDownloadRecord() { return imp_ ? imp_->takeDownloadRecord() : nullptr; }

uint64_t GFont::fileIdentity() const { return imp_ ? imp_->fileIdentity() : 0; }

int16_t GFont::unitsPerEm() const { return imp_ ? imp_->metrics().unitsPerEm : 0; }

void GFont::setUnitsPerEm(int16_t value) {
    if (imp_) imp_->metrics().unitsPerEm = value;
}

uint32_t GFont::noteStringChars(const GTextString& text) {
    if (imp_) {
        for (uint32_t i = 0; i < text.length(); ++i) imp_->usedChars().set(text.at(i));
    }
    return text.length();
}

int GFont::ensureUsedGlyphs() {
    if (!imp_) return 0;
    struct Context {
        GFontImp* imp;
        int32_t charSet;
    } context{imp_, imp_->charSet()};
    const int last = imp_->usedChars().forEach(
        [](uint32_t code, void* c) {
            auto* ctx = static_cast<Context*>(c);
            return ctx->imp->ensureGlyph(static_cast<uint16_t>(code), ctx->charSet);
        },
        &context);
    return last ? imp_->canRenderGlyphs() : 0;
}

void GFont::writeOwnFields(GFieldWriter& out) const {
    const uint32_t deviceId = device_ ? static_cast<uint32_t>(device_->enableRecordValue()) : 0;
    out.version(kFontVersion);
    out.u32(deviceId);
    // Saving marks the implementation for the device's font database and
    // hands it over; counting the size does neither.
    if (imp_ && !out.counting()) imp_->markForSave(deviceId);
    out.u32(imp_ ? imp_->fontId() : 0);
    out.u32(imp_ ? imp_->glyphGeneration() : 0);
    if (imp_ && device_ && !out.counting()) {
        // A handle whose implementation the database could not take reads
        // back as no font: the text on it would print as nothing.
        const uint32_t failedBefore = runtime::failedAllocations();
        if (GFontDatabase* database = device_->fontDatabase()) database->add(imp_);
        if (runtime::failedAllocations() != failedBefore) out.fail();
    }
}

void GFont::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kFontVersion) return;
    uint32_t deviceId = 0;
    uint32_t fontId = 0;
    uint32_t generation = 0;
    if (!in.u32(deviceId) || !in.u32(fontId) || !in.u32(generation)) return;
    // The implementation comes from the font database of the device the
    // handle was saved on, when it is there and at least as new; otherwise
    // the handle has none.
    GDriverServer* server = GDriverServer::instance();
    GDevice* device = server ? server->findDevice(deviceId) : nullptr;
    GFontDatabase* database = device ? device->fontDatabase() : nullptr;
    rebind(database ? database->find(fontId, generation) : nullptr, device);
}
