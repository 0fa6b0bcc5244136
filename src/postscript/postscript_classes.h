// Start-up of the PostScript layer: registers the generator class with the
// class factory and names the generator's procset names to the device's
// header-download escape. One step of the driver's start-up; its exit
// callbacks undo both at driver disable.
#pragma once

namespace postscript {

// Answers false when the class or the exit callback could not be
// registered.
bool registerPostScriptClasses();

}  // namespace postscript
