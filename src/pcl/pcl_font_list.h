// GPclDownloadList: the PCL 5e generator's list of downloads, which finds
// the download a newly realised font can use again.
//
// findFont wants kind 1 for a font printed with a printer font (render
// flag 2), else kind 3 for a TrueType font (font type bit 2), else kind 2
// (bitmap). An entry is considered when its face name, italic, weight and
// character set equal the font's and its kind is the wanted one; it then
// matches:
//   kind 1: when its printer font is scalable (format 1), or else at the
//     same em height, effective italic and weight, vertical flag, render
//     angle and x and y scales;
//   kind 3: at the same vertical flag, whatever the size;
//   kind 2: for a bitmap font (font type bit 1) at the same seven values as
//     kind 1.
// The first match's handle is cloned and the clone attached to the font
// (whose implementation owns it from then on) and answered; null without a
// match or when the font has no implementation to attach it to.
#pragma once

#include "fonts/download_list.h"

class GPclDownloadList : public GDownloadList {
public:
    GPclDownloadList() = default;
    ~GPclDownloadList() override;

    GDownloadHandle* findFont(GFont& font) override;
};
