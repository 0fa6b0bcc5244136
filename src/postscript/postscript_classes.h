// Start-up of the PostScript layer: names the generator's procset names to
// the device's header-download escape. One step of the driver's start-up;
// its exit callback withdraws them at driver disable.
#pragma once

namespace postscript {

// Answers false when the exit callback could not be registered.
bool registerPostScriptClasses();

}  // namespace postscript
