// The Windows NT TrueType font-file pool: decides which engine font objects
// denote the same font file and makes GTTFontFileNT implementations.
//
// Two font objects denote the same file when their metrics agree on the
// family name (unit by unit), the italic bit of fsSelection and the
// weight, and their file images are the same file (fonts::fontFileIdentity).
//
// Deviation: the file is compared as well as the three names. Two faces of
// one family with the same weight and slant in two files (a condensed face
// a user installed under the regular face's family name) would otherwise
// share one implementation: the second face would print the first one's
// glyphs, at its own widths. The same file still shares its implementation
// between font objects, devices and jobs.
#pragma once

#include <cstdint>

#include "engine/ddi.h"
#include "fonts/ttflpool.h"

class GTTFontDescriptorNT : public GTTFontDescriptor {
public:
    // A descriptor with the identity of the font object; null when the
    // object has no metrics or memory runs out.
    static GTTFontDescriptorNT* create(GTTFontFileImp* implementation, FONTOBJ* fontObject);
    ~GTTFontDescriptorNT() override;

    bool matches(FONTOBJ* fontObject) const;
    // The same, for a font object whose file identity is known already.
    bool matches(FONTOBJ* fontObject, uint64_t fileIdentity) const;

    const WCHAR* familyName() const { return familyName_; }
    uint32_t familyLength() const { return familyLength_; }
    int32_t italic() const { return italic_; }
    uint16_t weight() const { return weight_; }
    uint64_t fileIdentity() const { return fileIdentity_; }

private:
    explicit GTTFontDescriptorNT(GTTFontFileImp* implementation) : GTTFontDescriptor(implementation) {}

    WCHAR* familyName_ = nullptr;
    uint32_t familyLength_ = 0;
    int32_t italic_ = 0;
    uint16_t weight_ = 0;
    uint64_t fileIdentity_ = 0;
};

class GTTFontPoolNT : public GTTFontPool {
public:
    // Creates the pool singleton once; a second call does nothing. When the
    // pool cannot be made, GTTFontPool::instance stays null.
    static void createSingleton();

    GTTFontFile* fontFileFor(void* fontObject) override;

private:
    GTTFontPoolNT() = default;
};
