// Registration of the PCL layer's classes with the class factory: the PCL 5e
// generator and the PJL writer. One step of the driver's start-up; the exit
// callbacks remove them at driver disable.
#pragma once

namespace pcl {

// Answers false at the first step that failed.
bool registerPclClasses();

}  // namespace pcl
