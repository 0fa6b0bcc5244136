// The answer of every operation a class leaves abstract: 0. Default bodies of
// "abstract" operations return it, so calling one a class does not implement
// answers 0 (or null) instead of stopping the driver.
#pragma once

namespace runtime {

int pureCall();

}  // namespace runtime
