// Registration of the graphics layer's classes with the class factory: the
// states and the commands. One initialiser of the run time; each group's
// exit callback removes it again at driver disable.
#pragma once

namespace graphics {

void registerGraphicsClasses();

}  // namespace graphics
