// How the PCL 5e generator's topic files (frame, GL/2, vectors, raster,
// paints, text and fonts) reach the state the generator keeps private: its
// job and page members, its text state and the last polygon drawn outside
// a path. Private to pcl/: only the generator's own sources and their
// tests include it; every other caller goes through GPcl5e's handlers.
#pragma once

#include "pcl/pcl5e.h"

namespace pcl {

struct GPcl5eState {
    static GPcl5eMembers& members(GPcl5e& g) { return g.members_; }
    static const GPcl5eMembers& members(const GPcl5e& g) { return g.members_; }
    static GPcl5eTextState& text(GPcl5e& g) { return g.text_; }
    static GPcl5ePolygon& pathPoints(GPcl5e& g) { return g.pathPoints_; }
};

inline GPcl5eMembers& pcl5eMembers(GPcl5e& g) { return GPcl5eState::members(g); }
inline const GPcl5eMembers& pcl5eMembers(const GPcl5e& g) { return GPcl5eState::members(g); }
inline GPcl5eTextState& pcl5eTextState(GPcl5e& g) { return GPcl5eState::text(g); }
inline GPcl5ePolygon& pcl5ePathPoints(GPcl5e& g) { return GPcl5eState::pathPoints(g); }

}  // namespace pcl
