// The Windows NT TrueType font-file pool: decides which engine font objects
// denote the same font file and makes GTTFontFileNT implementations.
//
// Two font objects denote the same file when their metrics agree on the
// family name (unit by unit), the italic bit of fsSelection and the
// weight, whatever files they come from.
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

    const WCHAR* familyName() const { return familyName_; }
    uint32_t familyLength() const { return familyLength_; }
    int32_t italic() const { return italic_; }
    uint16_t weight() const { return weight_; }

private:
    explicit GTTFontDescriptorNT(GTTFontFileImp* implementation) : GTTFontDescriptor(implementation) {}

    WCHAR* familyName_ = nullptr;
    uint32_t familyLength_ = 0;
    int32_t italic_ = 0;
    uint16_t weight_ = 0;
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
