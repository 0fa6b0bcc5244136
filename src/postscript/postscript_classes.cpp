#include "postscript/postscript_classes.h"

#include "postscript/postscript.h"
#include "runtime/runtime.h"
#include "winnt/procset_source.h"

namespace postscript {

namespace {
void withdraw() { winnt::setProcsetNameSource(nullptr); }
}  // namespace

bool registerPostScriptClasses() {
    if (runtime::atexit(withdraw) != 0) return false;
    winnt::setProcsetNameSource(&GPostScript::procsetName);
    return true;
}

}  // namespace postscript
