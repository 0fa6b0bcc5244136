/*
 * Ties the generator's class identifier, name and creation function into one registration group,
 * and registers that group together with the exit callback that unregisters the same group.
 */
#include "pclxl/pclxl_classes.h"

#include "framework/object_registry.h"
#include "pclxl/korval.h"
#include "pclxl/xl_ids.h"

namespace {

const framework::GClassRegistration kPclxlClassesClasses[] = {
    {classid::GKorval, pclxl::kGeneratorClassName, &GKorval::createInstance},
};
framework::GClassGroup g_pclxlClassesClasses(kPclxlClassesClasses);

}  // namespace

namespace pclxl {
bool registerPclXlClasses() { return g_pclxlClassesClasses.registerClasses(&framework::unregisterGroup<g_pclxlClassesClasses>); }
}  // namespace pclxl
