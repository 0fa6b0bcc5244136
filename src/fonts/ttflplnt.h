// The Windows NT TrueType font-file pool: decides which engine font objects
// denote the same font file. Only its creation exists so far.
#pragma once

#include "fonts/ttflpool.h"

class GTTFontPoolNT : public GTTFontPool {
public:
    // Creates the pool singleton once; a second call does nothing. When the
    // pool cannot be made, GTTFontPool::instance stays null.
    static void createSingleton();

private:
    GTTFontPoolNT() = default;
};
