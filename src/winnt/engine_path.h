// GEnginePath: the engine path a drawing call hands to the conversion, with
// a copy of its flags (PO_*) and whether the path was obtained or built for
// this call only, in which case it is deleted with the wrapper.
#pragma once

#include "engine/ddi.h"

struct GEnginePath {
    FLONG flags = 0;
    PATHOBJ* path = nullptr;
    int deleteFlag = 0;

    GEnginePath() = default;
    GEnginePath(PATHOBJ* enginePath, int owned)
        : flags(enginePath ? enginePath->fl : 0), path(enginePath), deleteFlag(owned) {}
    ~GEnginePath() { release(); }
    GEnginePath(const GEnginePath&) = delete;
    GEnginePath& operator=(const GEnginePath&) = delete;

    // Deletes an owned path now; the engine's own path is never deleted.
    void release() {
        if (deleteFlag && path) EngDeletePath(path);
        path = nullptr;
        deleteFlag = 0;
    }
};
