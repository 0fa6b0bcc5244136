/*
 * Registers the generator class and lends its procset name lookup to the header-download escape,
 * with exit callbacks that take both back.
 */
#include "postscript/postscript_classes.h"

#include "framework/object_registry.h"
#include "postscript/post_script.h"
#include "postscript/ps_settings.h"
#include "runtime/runtime.h"
#include "winnt/procset_source.h"

namespace {

const framework::GClassRegistration kPostscriptClassesClasses[] = {
    {classid::GPostScript, postscript::kGeneratorClassName, &GPostScript::createInstance},
};
framework::GClassGroup g_postscriptClassesClasses(kPostscriptClassesClasses);

void withdraw() { winnt::setProcsetNameSource(nullptr); }

}  // namespace

namespace postscript {

bool registerPostScriptClasses() {
    if (!g_postscriptClassesClasses.registerClasses(&framework::unregisterGroup<g_postscriptClassesClasses>)) return false;
    // The withdrawal is registered before the source is set, so a failure here never leaves a
    // source in place that nothing would clear.
    if (runtime::atexit(withdraw) != 0) return false;
    winnt::setProcsetNameSource(&GPostScript::procsetName);
    return true;
}

}  // namespace postscript
