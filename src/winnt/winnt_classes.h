// Registration of the Windows NT layer's classes with the class factory:
// the spooler provider. One step of the driver's start-up; the exit
// callbacks remove them at driver disable.
#pragma once

namespace winnt {

// Answers false at the first step that failed.
bool registerWinntClasses();

}  // namespace winnt
