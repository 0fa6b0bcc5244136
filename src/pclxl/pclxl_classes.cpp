#include "pclxl/pclxl_classes.h"

#include "framework/object_registry.h"
#include "pclxl/korval.h"
#include "pclxl/xl_ids.h"

namespace {

const framework::GClassRegistration kClasses[] = {
    {classid::GKorval, pclxl::kGeneratorClassName, &GKorval::createInstance},
};
framework::GClassGroup g_classes(kClasses);

}  // namespace

namespace pclxl {
bool registerPclXlClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }
}  // namespace pclxl
