// How the PCL XL generator's topic files (frame, vectors, paints, raster,
// text and fonts) reach the state the generator keeps private: its job and
// page members, with the text state and what the printer's graphics state
// holds. Private to pclxl/: only the generator's own sources and their
// tests include it; every other caller goes through GKorval's handlers.
#pragma once

#include "pclxl/korval.h"

namespace pclxl {

struct GKorvalState {
    static GKorvalMembers& members(GKorval& g) { return g.members_; }
    static const GKorvalMembers& members(const GKorval& g) { return g.members_; }
};

inline GKorvalMembers& korvalMembers(GKorval& g) { return GKorvalState::members(g); }
inline const GKorvalMembers& korvalMembers(const GKorval& g) { return GKorvalState::members(g); }

}  // namespace pclxl
