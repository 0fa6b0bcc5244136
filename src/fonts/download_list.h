// GDownloadList: the fonts a page-language generator has downloaded to the
// printer during a job. The generator owns it and deletes it; a copied
// generator starts without one.
//
// Only what the generator base needs is here for now: the font-download
// code fills in its records (their use stamps, the printer memory each
// takes, and eviction while the budget's remaining bytes are below the
// reserve) when it is written.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GDownloadList : public GHeapObject {
public:
    GDownloadList() = default;
    GDownloadList(const GDownloadList&) = delete;
    GDownloadList& operator=(const GDownloadList&) = delete;
    virtual ~GDownloadList();

    // The number of fonts recorded as downloaded.
    virtual uint32_t entries() const;
};
