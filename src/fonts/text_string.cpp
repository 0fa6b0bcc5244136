/*
 * Holds the codes of a text run with their encoding, and converts, compares, stores and registers
 * them. The converting constructor copies the codes, replaces them with ids from an allocator, or
 * sends them through the code page converter into 8-bit or 16-bit elements. Reading goes through
 * at(), which checks the string's length and then the array's own count. The string owns its
 * array, and a failed allocation in a copying or converting constructor leaves length 0. The last
 * part registers this class together with the advance list.
 */
#include "fonts/text_string.h"

#include "fonts/char_id_allocator.h"
#include "fonts/shared_array.h"
#include "fonts/text_escapements.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "platform/code_page_converter.h"

namespace {

constexpr uint32_t kTextStringVersion = 1;

// Elements of a record as the string reads them.
uint16_t elementAt(const GSharedArray* chars, int32_t elementSize, uint32_t i) {
    // The array can be shorter than the string's length, so its own count is checked too and the
    // missing codes read as 0.
    if (!chars || i >= chars->count()) return 0;
    if (elementSize == 1) return static_cast<const uint8_t*>(chars->data())[i];
    if (elementSize == 2) return static_cast<const uint16_t*>(chars->data())[i];
    return 0;
}

// Other element sizes are allowed as a field value, but such a string copies, converts and stores
// no codes.
bool hasElements(int32_t elementSize) { return elementSize == 1 || elementSize == 2; }

}  // namespace

namespace fonts {
bool isSingleByteEncoding(int32_t e) { return (e >= 3 && e <= 12) || e == 14 || e == 15 || (e >= 24 && e <= 52); }
}  // namespace fonts

QV_DEFINE_PERSISTENT(GTextString, GObject, classid::GTextString)
QV_DEFINE_STORED_FIELDS(GTextString, GObject)

GTextString::GTextString(GSharedArray* chars, uint16_t length, int32_t elementSize, int32_t encoding)
    : chars_(chars), length_(length), elementSize_(elementSize), encoding_(encoding) {}

GTextString::GTextString(const GTextString& other)
    : GObject(other), length_(other.length_), elementSize_(other.elementSize_), encoding_(other.encoding_) {
    // With another element size the copy keeps length and encoding but has no array, so at() gives
    // 0 throughout.
    if (other.chars_ && hasElements(elementSize_)) {
        chars_ = GSharedArray::copyOf(*other.chars_, length_, static_cast<uint32_t>(elementSize_));
        // Without memory the copy has no codes.
        if (!chars_) length_ = 0;
    }
}

GTextString::GTextString(const GTextString& source, int32_t target, GCharIdAllocator* allocator)
    : GObject(source), length_(source.length_), encoding_(target) {
    using namespace fonts;
    const int32_t s = source.encoding_;
    const uint32_t n = length_;
    // Neither case needs a character set conversion, so the element size of the source is kept.
    if (target == s || target == kEncodingDownloadIds) {
        elementSize_ = source.elementSize_;
        if (!source.chars_ || !hasElements(elementSize_)) return;
        chars_ = GSharedArray::copyOf(*source.chars_, n, static_cast<uint32_t>(elementSize_));
        if (!chars_) {
            length_ = 0;
            return;
        }
        // Codes become ids only when they have 16 bits; 8-bit codes are kept unchanged even when
        // there is an allocator.
        if (target != s && elementSize_ == 2 && allocator) {
            auto* codes = static_cast<uint16_t*>(chars_->data());
            for (uint32_t i = 0; i < n; ++i) codes[i] = allocator->idFor(codes[i]);
        }
        return;
    }
    // Glyph indices and download ids have no character set to convert from.
    const bool noConversion = s == kEncodingGlyphIndices || s == kEncodingDownloadIds || target == kEncodingGlyphIndices;
    // Decides the width of the result: Unicode to encoding 3 gives 8-bit codes, Unicode to 17 or
    // encoding 3 to Unicode gives 16-bit ones.
    const bool toSingleByte = noConversion || (s == kEncodingUnicode && isSingleByteEncoding(target));
    elementSize_ = toSingleByte ? 1 : 2;
    chars_ = GSharedArray::allocate(n, static_cast<uint32_t>(elementSize_));
    if (!chars_) {
        length_ = 0;
        return;
    }
    // The string keeps its length here, and the codes stay as allocate left them; the same holds
    // when there is no converter.
    if (noConversion || !n) return;
    GCodePageConverter* converter = GCodePageConverter::instance();
    if (!converter) return;
    if (toSingleByte) {
        auto* codes = static_cast<uint8_t*>(chars_->data());
        for (uint32_t i = 0; i < n; ++i)
            codes[i] = static_cast<uint8_t>(converter->fromUnicodeChar(source.at(i), static_cast<uint16_t>(target)));
        return;
    }
    auto* codes = static_cast<uint16_t*>(chars_->data());
    if (target == kEncodingUnicode) {
        for (uint32_t i = 0; i < n; ++i) codes[i] = converter->toUnicodeChar(source.at(i), static_cast<uint16_t>(s));
    } else {
        for (uint32_t i = 0; i < n; ++i)
            codes[i] = converter->fromUnicodeChar(source.at(i), static_cast<uint16_t>(target));
    }
}

GTextString::~GTextString() { delete chars_; }

// A string of length 0 gives null even if it has an array, so a caller can test the pointer alone.
const void* GTextString::data() const {
    if (!length_ || !chars_ || !chars_->count()) return nullptr;
    return chars_->data();
}

uint16_t GTextString::at(uint32_t i) const {
    if (i >= length_) return 0;
    return elementAt(chars_, elementSize_, i);
}

// With nothing to copy there is nothing shared either, so this counts as success.
bool GTextString::makePrivate() {
    if (!chars_ || !hasElements(elementSize_)) return true;
    return chars_->makePrivate(static_cast<uint32_t>(elementSize_));
}

// The isA test comes before the cast, which relies on it. Strings sharing one array are equal
// without a comparison of codes; otherwise at() reads both sides, so a short array compares as if
// filled up with zeros.
bool GTextString::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GObject::equals(other)) return false;
    const auto& o = static_cast<const GTextString&>(other);
    if (length_ != o.length_ || elementSize_ != o.elementSize_ || encoding_ != o.encoding_) return false;
    if (chars_ == o.chars_) return true;
    if (!chars_ || !o.chars_) return false;
    for (uint32_t i = 0; i < length_; ++i) {
        if (at(i) != o.at(i)) return false;
    }
    return true;
}

// The element size goes out before the codes because readOwnFields needs it to know their width.
// For a size other than 1 or 2 the three header values are all that is written.
void GTextString::writeOwnFields(GFieldWriter& out) const {
    out.version(kTextStringVersion);
    out.u16(length_);
    out.i32(elementSize_);
    out.i32(encoding_);
    if (elementSize_ == 1) {
        for (uint32_t i = 0; i < length_; ++i) out.u8(static_cast<uint8_t>(at(i)));
    } else if (elementSize_ == 2) {
        for (uint32_t i = 0; i < length_; ++i) out.u16(at(i));
    }
}

// Reads into locals and replaces the fields at the end, so a failure on the way leaves the string
// unchanged and the new array deleted.
void GTextString::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kTextStringVersion) return;
    uint16_t length = 0;
    int32_t elementSize = 0;
    int32_t encoding = 0;
    if (!in.u16(length) || !in.i32(elementSize) || !in.i32(encoding)) return;
    GSharedArray* chars = nullptr;
    if (hasElements(elementSize)) {
        // The codes must all fit in what is left before anything is made.
        if (!in.canHold(length)) {
            in.markFailed();
            return;
        }
        chars = GSharedArray::allocate(length, static_cast<uint32_t>(elementSize));
        if (!chars) {
            in.markFailed();
            return;
        }
        bool ok = true;
        if (elementSize == 1) {
            auto* codes = static_cast<uint8_t*>(chars->data());
            for (uint32_t i = 0; ok && i < length; ++i) ok = in.u8(codes[i]);
        } else {
            auto* codes = static_cast<uint16_t*>(chars->data());
            for (uint32_t i = 0; ok && i < length; ++i) ok = in.u16(codes[i]);
        }
        if (!ok) {
            delete chars;
            return;
        }
    }
    // Everything arrived: the fields change together.
    delete chars_;
    chars_ = chars;
    length_ = length;
    elementSize_ = elementSize;
    encoding_ = encoding;
}

namespace fonts {

namespace {
// Gives the class factory the id, name and creating function of both classes, so stored objects of
// either kind can be made again by id.
const framework::GClassRegistration kTextStringClasses[] = {
    {classid::GTextString, "GTextString", &GTextString::createInstance},
    {classid::GTextEscapements, "GTextEscapements", &GTextEscapements::createInstance},
};
framework::GClassGroup g_textStringClasses(kTextStringClasses);
}  // namespace

bool registerTextStringClasses() { return g_textStringClasses.registerClasses(&framework::unregisterGroup<g_textStringClasses>); }

}  // namespace fonts
