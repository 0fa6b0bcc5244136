// Registration of the fonts layer's classes with the class factory: one
// initialiser of the run time; each group's exit callback removes it again
// at driver disable.
#pragma once

namespace fonts {

bool registerFontClasses();

}  // namespace fonts
