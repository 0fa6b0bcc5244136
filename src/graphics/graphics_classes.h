// Registration of the graphics layer's classes with the class factory: the
// states, the graphic bundles, the commands, the graphics and the transform
// attribute. One step of the driver's start-up; each group's exit callback
// removes it again at driver disable.
#pragma once

namespace graphics {

// Answers false at the first group that could not be registered.
bool registerGraphicsClasses();

}  // namespace graphics
