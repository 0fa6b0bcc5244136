// GTextString: the character codes of one text run, 8 or 16 bits each, with
// the character-set code they are in (16 Unicode, 2 download ids, 1 glyph
// indices). The codes live in a copy-on-write GSharedArray that the string
// owns. The converting constructor turns a string into another character
// set or into a generator's download ids.
#pragma once

#include <cstdint>

#include "framework/object.h"

class GCharIdAllocator;
class GSharedArray;

namespace fonts {
// Character-set codes a string's encoding names.
inline constexpr int32_t kEncodingGlyphIndices = 1;
inline constexpr int32_t kEncodingDownloadIds = 2;
inline constexpr int32_t kEncodingUnicode = 16;
// True for the single-byte character sets: 3-12, 14, 15 and 24-52.
bool isSingleByteEncoding(int32_t encoding);
}  // namespace fonts

class GTextString : public GObject {
    QV_PERSISTENT(GTextString)
    QV_STORED_FIELDS()
public:
    // Empty: length 0, element size 0, encoding 0, no array.
    GTextString() = default;
    // Takes the record as it is: the string owns and frees it (and its data
    // when the record owns that).
    GTextString(GSharedArray* chars, uint16_t length, int32_t elementSize, int32_t encoding);
    // Length, element size and encoding, with an owned copy of the codes.
    GTextString(const GTextString& other);
    // The source's codes in the encoding `target`; download ids come from
    // the allocator (without one the codes stay as they are).
    GTextString(const GTextString& source, int32_t target, GCharIdAllocator* allocator);
    GTextString& operator=(const GTextString&) = delete;
    ~GTextString() override;

    bool equals(const GObject& other) const override;

    uint16_t length() const { return length_; }
    int32_t elementSize() const { return elementSize_; }
    int32_t encoding() const { return encoding_; }
    // The elements, or null when the string has none.
    const void* data() const;
    // The code at position i: zero-extended from 8 bits (element size 1),
    // 16 bits (element size 2); 0 for another element size and beyond the
    // codes.
    uint16_t at(uint32_t i) const;
    // Gives the string its own copy of the codes; false when memory ran out.
    bool makePrivate();

private:
    GSharedArray* chars_ = nullptr;
    uint16_t length_ = 0;
    int32_t elementSize_ = 0;
    int32_t encoding_ = 0;
};

namespace fonts {
// Registers the text string and the advance list with the class factory.
bool registerTextStringClasses();
}  // namespace fonts
