// GPclDownloadList: the PCL 5e generator's list of downloads, which finds
// the download a newly realised font can use again.
//
// findFont is the shared match of fonts/font_match.h, a kind-1 download's
// printer font being scalable when its record's description has format 1.
#pragma once

#include "fonts/download_list.h"

class GPclDownloadList : public GDownloadList {
public:
    GPclDownloadList() = default;
    ~GPclDownloadList() override;

    GDownloadHandle* findFont(GFont& font) override;
};
