/*
 * Fills the caller's string from the procset table, without needing a generator object.
 */
#include "postscript/postscript.h"

#include "postscript/pslib_document.h"

int GPostScript::procsetName(int32_t /*kind*/, RWCString& name) {
    name = RWCString(postscript::procsetTable()[postscript::kProcsetStandard].name);
    return 1;
}
