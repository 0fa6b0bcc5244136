// Registration of the PCL XL layer's classes with the class factory: the
// PCL XL generator. One step of the driver's start-up; the exit callback
// removes it at driver disable.
#pragma once

namespace pclxl {

// Answers false when the registration failed.
bool registerPclXlClasses();

}  // namespace pclxl
