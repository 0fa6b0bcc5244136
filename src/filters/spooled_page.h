// The page start of a page composite that a filter handed on or holds: a
// page store keeps its commands on disk, so the page start is read back
// from the file and must be written back after a change; an in-memory
// composite (a blank page made here) holds it itself.
#pragma once

#include "framework/object_ptr.h"

class GPageStart;

namespace filters {

class SpooledPageStart {
public:
    explicit SpooledPageStart(const GCommandPtr& page);
    // Writes a changed page start back into a page store (nothing to do
    // for an in-memory page).
    void writeBack();
    // Whether the page lives in a page store.
    bool onDisk() const { return onDisk_; }

    GPageStart* start = nullptr;

private:
    GCommandPtr page_;
    GObjectPtr stored_;
    bool onDisk_ = false;
};

}  // namespace filters
