// How the PostScript generator's topic files (frame, vectors, raster, text
// and fonts, Type 1) reach the job and page members and the download-record
// hook the generator keeps private. Private to postscript/: only the
// generator's own sources and their tests include it; every other caller
// goes through GPostScript's handlers.
#pragma once

#include "postscript/post_script.h"

namespace postscript {

struct GPostScriptState {
    static GPostScriptMembers& members(GPostScript& g) { return g.members_; }
    static const GPostScriptMembers& members(const GPostScript& g) { return g.members_; }
    // A new download list and character-code allocator (text reaches for
    // them when a job has none yet).
    static void createDownloadRecords(GPostScript& g) { g.createDownloadRecords(); }
};

inline GPostScriptMembers& postScriptMembers(GPostScript& g) { return GPostScriptState::members(g); }
inline const GPostScriptMembers& postScriptMembers(const GPostScript& g) { return GPostScriptState::members(g); }

}  // namespace postscript
