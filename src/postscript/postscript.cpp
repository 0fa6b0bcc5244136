#include "postscript/postscript.h"

int GPostScript::procsetName(int32_t /*kind*/, RWCString& name) {
    name = RWCString(postscript::kStandardProcsetName);
    return 1;
}
