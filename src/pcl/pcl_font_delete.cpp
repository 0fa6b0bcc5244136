// Deleting a soft font from the printer by its PCL font number.
#include "pcl/pcl5e.h"

void GPcl5e::deleteFont(uint32_t fontNumber) {
    leaveHpgl(0, 0);
    GPclTemplateExpander& out = expander();
    out.setRegister('A', static_cast<int32_t>(fontNumber));
    out.expand("#1B*c%fA%A0d2F");
}
