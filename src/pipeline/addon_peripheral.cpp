/*
 * Looks up the pair of entry point names for an add-on kind in a fixed table, after a range check
 * that also turns away negative kinds.
 */
#include "pipeline/addon_peripheral.h"

namespace pipeline {

namespace {
// The row position is the kind number, so rows cannot be reordered.
const AddOnEntryNames kEntryNames[] = {
    {u"_C_GENERIC_ADDON", u"_D_GENERIC_ADDON"},
    {u"_C_PCLXL_ADDON", u"_D_PCLXL_ADDON"},
    {u"_C_PCL_ADDON", u"_D_PCL_ADDON"},
    {u"_C_PS_ADDON", u"_D_PS_ADDON"},
    {u"_C_PJL_ADDON", u"_D_PJL_ADDON"},
};
constexpr int32_t kKindCount = static_cast<int32_t>(sizeof(kEntryNames) / sizeof(kEntryNames[0]));
}  // namespace

bool addOnEntryNames(int32_t kind, AddOnEntryNames& names) {
    if (kind < 0 || kind >= kKindCount) {
        names = {u"", u""};
        return false;
    }
    names = kEntryNames[kind];
    return true;
}

}  // namespace pipeline
