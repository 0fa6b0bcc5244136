// GDownloadHandle: a counted handle on one font download that a
// page-language generator attaches to a font's shared implementation, so
// that every handle on the same realised font finds the download. The
// implementation deletes the handle it holds when it goes.
//
// Only what the font implementation needs is here for now: the deleting
// destructor. The download bookkeeping (the record, its count and the
// generator's list) comes with the font-download code.
#pragma once

#include "framework/object_memory.h"

class GDownloadHandle : public GHeapObject {
public:
    GDownloadHandle() = default;
    GDownloadHandle(const GDownloadHandle&) = delete;
    GDownloadHandle& operator=(const GDownloadHandle&) = delete;
    virtual ~GDownloadHandle();
};
