/*
 * Turns the engine's text calls into runs of glyphs and carries them through comparison, dispatch
 * and storage. One constructor derives the advances from glyph positions; the other decodes a byte
 * string by its encoding and takes the advances from the widths or, without them, from the font.
 * Both hold text and escapements in counted handles, which later methods test for null because
 * creating them can fail. Storing has the font make the glyphs first, then writes the parts and
 * one ink box a glyph; reading follows the same order and keeps the boxes for a font that can no
 * longer measure.
 */
#include "graphics/text_graphic.h"

#include <cstring>

#include "fonts/bitmap_font.h"
#include "fonts/shared_array.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/font.h"
#include "graphics/graphics_ids.h"
#include "graphics/spacing_distributor.h"
#include "pipeline/peripheral.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace graphics {

// The ranges differ by encoding, so the same byte can be a lead byte in one and a whole code in
// another: 0xA5 falls in the gap between the two ranges of 17 but starts a pair in 18. Only the
// first byte is judged; the one after it is not checked.
bool isLeadByte(int32_t encoding, uint8_t b) {
    switch (encoding) {
        case 17: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 18:
        case 20: return b >= 0xA1 && b <= 0xFE;
        case 19:
        case 21:
        case 23: return b >= 0x81 && b <= 0xFE;
        case 22: return b >= 0x84 && b <= 0xF9;
        default: return false;
    }
}

}  // namespace graphics

namespace {

const framework::GClassRegistration kTextGraphicClasses[] = {
    {classid::GTextGraphic, "GTextGraphic", &GTextGraphic::createInstance},
    {classid::GTextStringGraphic, "GTextStringGraphic", &GTextStringGraphic::createInstance},
};
framework::GClassGroup g_textGraphicClasses(kTextGraphicClasses);

bool isWideEncoding(int32_t encoding) {
    return encoding == graphics::kEncodingGlyphIndices || encoding == graphics::kEncodingUnicode;
}

bool isDoubleByteEncoding(int32_t encoding) {
    return encoding >= graphics::kFirstDoubleByteEncoding && encoding <= graphics::kLastDoubleByteEncoding;
}

// Lengths are later cast to uint16_t, where 65536 would wrap to 0; the cap keeps every bounded
// count representable.
uint32_t bounded(uint32_t count) { return count < graphics::kMaxRunLength ? count : graphics::kMaxRunLength; }

template <class T>
T* elements(GSharedArray* array) {
    return array ? static_cast<T*>(array->data()) : nullptr;
}

// One advance array of n values from differences of the positions, or none
// when every value would be 0 (the axis the run does not move along).
GSharedArray* differences(const GPoint16* p, uint32_t n, int16_t GPoint16::*axis) {
    // Writing the bound as i + 1 < n keeps n = 0 from wrapping around. With 0 or 1 positions
    // nothing moves and p is not read, so a null p is fine when n is 0.
    bool moves = false;
    for (uint32_t i = 0; i + 1 < n && !moves; ++i) moves = p[i].*axis != p[i + 1].*axis;
    if (!moves) return nullptr;
    GSharedArray* array = GSharedArray::allocate(n, sizeof(int16_t));
    auto* values = elements<int16_t>(array);
    // An array without usable values is still handed back, so the caller keeps the job of
    // releasing it.
    if (!values) return array;
    // Positions 10, 25, 25 give 15, 0, 0. The subtraction is done in 32 bits and then narrowed.
    for (uint32_t i = 0; i + 1 < n; ++i)
        values[i] = static_cast<int16_t>(static_cast<int32_t>(p[i + 1].*axis) - p[i].*axis);
    // The last glyph has no next position to measure against. Reaching this line means some
    // neighbours differed, so n is at least 2.
    values[n - 1] = 0;
    return array;
}

}  // namespace

// --- GTextGraphic -----------------------------------------------------------------------

GTextGraphic::GTextGraphic(GGraphicBundle* bundle, const uint32_t& id) : GGraphicComposite(bundle, id) {}

GTextGraphic::~GTextGraphic() = default;

QV_DEFINE_PERSISTENT(GTextGraphic, GGraphicComposite, classid::GTextGraphic)
QV_DEFINE_STORED_FIELDS(GTextGraphic, GGraphicComposite)

void GTextGraphic::writeOwnFields(GFieldWriter& out) const { out.version(graphics::kTextGraphicVersion); }

// The version is read to move past it in the stream; its value selects nothing.
void GTextGraphic::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}

uint16_t GTextGraphic::accept(GPeripheral& peripheral) { return peripheral.onText(*this); }

// --- GTextStringGraphic -----------------------------------------------------------------

GTextStringGraphic::GTextStringGraphic() = default;

GTextStringGraphic::GTextStringGraphic(GFont* font, uint16_t* codes, int32_t codesOwned, int32_t encoding,
                                       const GPoint16* positions, int32_t defaultPlacement, uint32_t count,
                                       GGraphicBundle* bundle, const uint32_t& id)
    : GGraphic(bundle, id), font_(font), defaultPlacement_(defaultPlacement) {
    // Ownership passes only for the value exactly 1; any other value leaves the codes with the
    // caller.
    const bool owned = codesOwned == 1;
    uint32_t n = codes ? bounded(count) : 0;
    // This tests the raw count, not n, so the start is set even when codes is null.
    if (positions && count > 0) start_ = positions[0];
    GSharedArray* chars = nullptr;
    if (n > 0) {
        chars = new GSharedArray(codes, n, owned);
        if (!chars) n = 0;
    }
    // Codes handed over that no record holds are freed here.
    if (!chars && owned && codes) runtime::free(codes);
    text_.assign(new GTextString(chars, static_cast<uint16_t>(n), sizeof(uint16_t), encoding));
    // Until the text exists nobody else owns the character record, so it is released here when the
    // text could not be made.
    if (!text_) delete chars;
    // Without positions the count is 0, both arrays come back null and the escapements are empty.
    const uint32_t placed = positions ? n : 0;
    GSharedArray* x = differences(positions, placed, &GPoint16::x);
    GSharedArray* y = differences(positions, placed, &GPoint16::y);
    escapements_.assign(new GTextEscapements(x, y, static_cast<uint16_t>(placed)));
    if (!escapements_) {
        delete x;
        delete y;
    }
}

GTextStringGraphic::GTextStringGraphic(GFont* font, int32_t encoding, const void* bytes, const int16_t* widths,
                                       int32_t defaultPlacement, uint32_t count, const GPoint16& start,
                                       GSpacingDistributor* distributor, GGraphicBundle* bundle, const uint32_t& id)
    : GGraphic(bundle, id), font_(font), defaultPlacement_(defaultPlacement), start_(start) {
    const uint32_t length = bytes ? bounded(count) : 0;
    GSharedArray* chars = nullptr;
    GSharedArray* advances = nullptr;
    uint32_t n = 0;
    int32_t elementSize = 1;
    if (isWideEncoding(encoding)) {
        const auto* wide = static_cast<const uint16_t*>(bytes);
        // One code above 0xFF keeps the whole run at 16 bits: 0x41, 0x42 is narrowed, 0x41, 0x3B1
        // is not. An empty run counts as narrow.
        bool narrow = true;
        for (uint32_t i = 0; i < length && narrow; ++i) narrow = wide[i] <= 0xFF;
        n = length;
        if (narrow) {
            chars = GSharedArray::allocate(n, 1);
            if (auto* out = elements<uint8_t>(chars)) {
                for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(wide[i]);
            }
        } else {
            // The record does not own the caller's buffer, which must stay alive until
            // makeDataPrivate gives the text its own codes.
            chars = new GSharedArray(const_cast<void*>(bytes), n, false);
            elementSize = 2;
        }
        if (widths) {
            advances = GSharedArray::allocate(n, sizeof(int16_t));
            if (advances && n) std::memcpy(advances->data(), widths, n * sizeof(int16_t));
        }
    } else if (isDoubleByteEncoding(encoding)) {
        const auto* in = static_cast<const uint8_t*>(bytes);
        // Both scratch arrays have one slot a byte. That is the upper bound, since each code uses
        // up at least one byte.
        GSharedArray* codes = GSharedArray::allocate(length, sizeof(uint16_t));
        GSharedArray* summed = widths ? GSharedArray::allocate(length, sizeof(int16_t)) : nullptr;
        auto* c = elements<uint16_t>(codes);
        auto* w = elements<int16_t>(summed);
        bool pairs = false;
        // If a scratch array is missing, chars stays null and the run ends up empty further down.
        if (c && (!widths || w)) {
            // n counts codes while i moves over bytes. In encoding 18 the bytes 41 B0 A1 42 with
            // widths 5, 6, 6, 5 become the codes 0x41, 0xB0A1, 0x42 with widths 5, 12, 5, so n
            // ends at 3.
            for (uint32_t i = 0; i < length; ++n) {
                // A lead byte in the last position has no partner; it is kept as a single code,
                // and neither in nor widths is read past the end.
                if (i + 1 < length && graphics::isLeadByte(encoding, in[i])) {
                    // The lead byte becomes the high byte of the code, whatever the byte order of
                    // the machine.
                    c[n] = runtime::getBigEndian16(in + i);
                    if (w) w[n] = static_cast<int16_t>(widths[i] + widths[i + 1]);
                    pairs = true;
                    i += 2;
                } else {
                    c[n] = in[i];
                    if (w) w[n] = widths[i];
                    i += 1;
                }
            }
            if (pairs) {
                chars = GSharedArray::copyOf(*codes, n, sizeof(uint16_t));
                elementSize = 2;
            } else {
                // Without a pair each code came from one byte, so the run fits in 8 bits.
                chars = GSharedArray::allocate(n, 1);
                if (auto* out = elements<uint8_t>(chars)) {
                    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(c[i]);
                }
            }
            // The copy is cut to n entries because the count is compared with n below; at full
            // length the summed widths would be dropped for the font's.
            if (summed) advances = GSharedArray::copyOf(*summed, n, sizeof(int16_t));
        }
        delete codes;
        delete summed;
    } else {
        n = length;
        chars = new GSharedArray(const_cast<void*>(bytes), n, false);
        if (widths) {
            advances = GSharedArray::allocate(n, sizeof(int16_t));
            if (advances && n) std::memcpy(advances->data(), widths, n * sizeof(int16_t));
        }
    }
    // With no characters the run has length 0. Widths already copied for a longer run then fail
    // the count test below and are replaced.
    if (!chars) n = 0;
    text_.assign(new GTextString(chars, static_cast<uint16_t>(n), chars ? elementSize : 0, encoding));
    // Without a text the constructor stops here: the total advance stays 0 and the escapements
    // stay null.
    if (!text_) {
        delete chars;
        delete advances;
        return;
    }
    // Missing widths, or an array whose count is not n, are replaced by the font's measurement.
    // That call reads text_, so the text has to be assigned before this point.
    if (!advances || advances->count() != n) {
        delete advances;
        advances = GSharedArray::allocate(n, sizeof(int16_t));
        if (advances && font_ && n) font_->stringWidths(*text_, *advances);
    }
    auto* w = elements<int16_t>(advances);
    // A zero n makes both loops below skip the missing array.
    if (!w) n = 0;
    // The extras go in before the sum and before the escapements are built, so both include them:
    // widths 5, 12, 5 with a character extra of 1 and no break character become 6, 13, 6 and total
    // 25.
    if (distributor && distributor->isActive()) {
        const int32_t breakChar = font_ ? font_->breakChar() : -1;
        for (uint32_t i = 0; i < n; ++i) {
            const int16_t extra = text_->at(i) == breakChar ? distributor->breakExtra() : distributor->characterExtra();
            w[i] = static_cast<int16_t>(w[i] + extra);
        }
    }
    int32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += w[i];
    totalAdvance_ = static_cast<uint16_t>(total);
    GReal angle;
    if (font_) font_->escapementAngle(angle);
    // The escapements take over the advances; they are deleted here only when that object could
    // not be made.
    escapements_.assign(new GTextEscapements(advances, angle));
    if (!escapements_) delete advances;
}

GTextStringGraphic::GTextStringGraphic(const GTextStringGraphic& other)
    : GGraphic(other),
      totalAdvance_(other.totalAdvance_),
      defaultPlacement_(other.defaultPlacement_),
      start_(other.start_) {
    if (other.font_) font_.assign(dynamic_cast<GFont*>(other.font_->copy()));
    if (other.text_) text_.assign(new GTextString(*other.text_));
    if (other.escapements_) escapements_.assign(new GTextEscapements(*other.escapements_));
}

GTextStringGraphic::~GTextStringGraphic() = default;

QV_DEFINE_PERSISTENT(GTextStringGraphic, GGraphic, classid::GTextStringGraphic)
QV_DEFINE_STORED_FIELDS(GTextStringGraphic, GGraphic)

namespace {
template <class T>
bool sameOrEqual(const T* a, const T* b) {
    // This also covers two null pointers; when just one is null the answer is false.
    if (a == b) return true;
    return a && b && a->equals(*b);
}
}  // namespace

bool GTextStringGraphic::equals(const GObject& other) const {
    if (this == &other) return true;
    // The class is compared first because the static_cast below relies on it.
    if (other.isA() != isA() || !GGraphic::equals(other)) return false;
    const auto& run = static_cast<const GTextStringGraphic&>(other);
    return totalAdvance_ == run.totalAdvance_ && start_ == run.start_ &&
           sameOrEqual<GObject>(font_.get(), run.font_.get()) && sameOrEqual<GObject>(text_.get(), run.text_.get()) &&
           sameOrEqual<GObject>(escapements_.get(), run.escapements_.get());
}

// Although const, this may add glyphs to the shared font; the run itself is unchanged. It does
// nothing when the font or the text is null.
void GTextStringGraphic::ensureGlyphs() const {
    GFont* font = font_.get();
    if (!font || !text_) return;
    const int32_t mode =
        font->fontType() == graphics::kBitmapFontType ? graphics::kBitmapGlyphMode : graphics::kOutlineGlyphMode;
    font->ensureStringGlyphs(*text_, mode);
}

void GTextStringGraphic::makeDataPrivate() {
    if (!font_ || !text_) return;
    ensureGlyphs();
    text_->makePrivate();
}

uint16_t GTextStringGraphic::accept(GPeripheral& peripheral) { return peripheral.onTextString(*this); }

void GTextStringGraphic::setFont(GFont* font) { font_.assign(font); }

// box is written only on success, so a caller can keep a default or fall back to another source.
bool graphics::glyphBoxOf(GFont& font, uint16_t code, int32_t encoding, GGlyphMetrics& box) {
    auto* bitmapFont = dynamic_cast<GBitmapFont*>(&font);
    if (!bitmapFont) return false;
    // The engine measures glyphs, not characters: a character goes through
    // the face's own map first.
    uint16_t handle = code;
    // Glyph indices already name the glyph and skip the map, as do fonts that are not a GTTFont.
    if (auto* tt = dynamic_cast<GTTFont*>(&font); tt && encoding != kEncodingGlyphIndices)
        handle = tt->glyphIndex(code, encoding);
    GGlyphMetrics glyph;
    // A box with neither width nor height counts as no glyph.
    if (!bitmapFont->glyphMetrics(handle, glyph) || (glyph.width == 0 && glyph.height == 0)) return false;
    box = glyph;
    return true;
}

const GGlyphMetrics* GTextStringGraphic::storedGlyphBox(uint32_t i) const {
    // A run that was not read from storage has no boxes, so every index ends here.
    if (i >= glyphBoxes_.size()) return nullptr;
    const GGlyphMetrics& box = glyphBoxes_[i];
    // The pointer leads into glyphBoxes_ and is good only until the run is read again.
    return box.width != 0 || box.height != 0 ? &box : nullptr;
}

void GTextStringGraphic::writeOwnFields(GFieldWriter& out) const {
    // A text stored without the glyphs it needs (memory ran out making them
    // or copying its parts) would read back as empty boxes or nothing: the
    // store is told it failed.
    const uint32_t failedBefore = runtime::failedAllocations();
    // Counting the size asks the font for nothing.
    if (!out.counting()) ensureGlyphs();
    out.version(graphics::kTextStringGraphicVersion);
    out.object(font_.get());
    out.object(text_.get());
    out.object(escapements_.get());
    out.u16(totalAdvance_);
    out.i32(defaultPlacement_);
    out.i16(start_.x);
    out.i16(start_.y);
    // One box a glyph: the font's, else the one this run was read with (a
    // page stored again), else none (zeros).
    const uint16_t count = text_ ? text_->length() : 0;
    out.u16(count);
    // A counting pass must come to the same size as the writing pass. Each box takes four 16-bit
    // fields whatever its values, so counting can skip the measuring.
    for (uint16_t i = 0; i < count; ++i) {
        GGlyphMetrics box;
        if (!out.counting()) {
            GFont* font = font_.get();
            if (!font || !graphics::glyphBoxOf(*font, text_->at(i), text_->encoding(), box)) {
                if (const GGlyphMetrics* stored = storedGlyphBox(i)) box = *stored;
            }
        }
        out.i16(box.originX);
        out.i16(box.originY);
        out.i16(box.width);
        out.i16(box.height);
    }
    // The counter is compared with its value from before ensureGlyphs, so a failure while making
    // glyphs, writing the parts or measuring boxes marks the store as failed.
    if (!out.counting() && runtime::failedAllocations() != failedBefore) out.fail();
}

void GTextStringGraphic::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || (version != graphics::kTextStringGraphicVersion &&
                                 version != graphics::kTextStringGraphicVersionWithoutGlyphBoxes))
        return;
    // Counted references: a restored object may also be held by another
    // object of the same stream.
    font_.assign(in.objectAs<GFont>());
    text_.assign(in.objectAs<GTextString>());
    escapements_.assign(in.objectAs<GTextEscapements>());
    uint16_t total = 0;
    int32_t placement = 0;
    int16_t x = 0;
    int16_t y = 0;
    // The values go through locals, so a stream that ends early leaves the advance, placement and
    // start as they were.
    if (!in.u16(total) || !in.i32(placement) || !in.i16(x) || !in.i16(y)) return;
    totalAdvance_ = total;
    defaultPlacement_ = placement;
    start_ = GPoint16{x, y};
    // Old boxes are dropped before the early returns below, so none from a previous read can be
    // matched to the new text.
    glyphBoxes_.clear();
    uint16_t count = 0;
    if (version == graphics::kTextStringGraphicVersionWithoutGlyphBoxes || !in.u16(count)) return;
    // No more boxes than the run has glyphs: a longer list is not this
    // run's, and none is kept.
    if (count > (text_ ? text_->length() : 0)) return;
    // The boxes are gathered in a local list and moved in only when complete; a stream that breaks
    // off midway leaves the run with none.
    std::vector<GGlyphMetrics> boxes(count);
    for (GGlyphMetrics& box : boxes) {
        if (!in.i16(box.originX) || !in.i16(box.originY) || !in.i16(box.width) || !in.i16(box.height)) return;
    }
    glyphBoxes_ = std::move(boxes);
}

namespace graphics {
bool registerTextGraphicClasses() { return g_textGraphicClasses.registerClasses(&framework::unregisterGroup<g_textGraphicClasses>); }
}  // namespace graphics
