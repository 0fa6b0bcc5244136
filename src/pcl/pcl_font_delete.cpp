// Deleting a soft font from the printer by its PCL font number.
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"

namespace {
// The font state's name while no printer font is selected by name.
}  // namespace

namespace pcl {

void pcl5eDeleteFont(GPcl5e& g, uint32_t fontNumber) {
    g.leaveHpgl(0, 0);
    GPclTemplateExpander& out = g.expander();
    out.setRegister('A', static_cast<int32_t>(fontNumber));
    out.expand("#1B*c%fA%A0d2F");
    // The printer no longer has the font: a selection of it must be sent
    // again, under whatever font takes its place.
    GPcl5eMembers& m = pcl5eMembers(g);
    m.softFontsSent.erase(fontNumber);
    const auto number = static_cast<int64_t>(fontNumber);
    if (m.fontState.number == number) {
        m.fontState.name = RWCString(kNoFont);
        m.fontState.number = 0;
        m.fontSent = -1;
    }
    if (m.fontSent == number) m.fontSent = -1;
}

}  // namespace pcl
