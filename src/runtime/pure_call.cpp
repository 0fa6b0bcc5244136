#include "runtime/pure_call.h"

namespace runtime {

int pureCall() { return 0; }

}  // namespace runtime
