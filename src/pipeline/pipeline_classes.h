// Registration of the pipeline layer's classes with the class factory: the
// peripheral composite, the printer and the peripheral proxy. One step of
// the driver's start-up; the exit callbacks remove them at driver disable.
#pragma once

namespace pipeline {

// Answers false at the first step that failed.
bool registerPipelineClasses();

}  // namespace pipeline
