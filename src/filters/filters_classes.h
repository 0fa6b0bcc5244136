// The page-filter layer's start-up step: registers its classes with the
// class factory.
#pragma once

namespace filters {
bool registerFilterClasses();
}  // namespace filters
