// GLetterheadFilter (1114): prepares duplex printing on pre-printed
// letterhead paper. It acts on a document when the printer handles
// letterhead (setting 308), the document's media is "Letterhead", the
// document is duplex (253) and not manual duplex (905), and its page order
// (710) is given. It then sets 710 to 1, so that the reverse-order filter
// downstream prints the pages last first, and turns every page by 180
// degrees (265). A document already reversed (710 at 1) is acted on too,
// 710 set to 3: the reverse-order filter prints its sheets first sheet
// first, each back before its front (the user's reverse reverses the
// sheets as letterhead prints them; left alone, such a document printed
// its pages upright on paper loaded for turned pages).
//
// It does not spool: every command passes on as the same object.
#pragma once

#include <cstdint>

#include "filters/page_filter.h"

class GDevice;

class GLetterheadFilter : public GPageFilter {
    QV_PERSISTENT(GLetterheadFilter)

public:
    // Object id: the class id.
    GLetterheadFilter();
    // The id is not used: the object id is the class id either way.
    explicit GLetterheadFilter(const uint32_t& id);
    GLetterheadFilter(const GLetterheadFilter& other);
    GLetterheadFilter& operator=(const GLetterheadFilter&) = delete;
    ~GLetterheadFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;

private:
    void startDocument(GCommand& command);

    GDevice* device_ = nullptr;  // of the current document; not owned
};

namespace filters {
bool registerLetterheadFilterClasses();
// The orientation in degrees after a turn by 180; other values stay.
int16_t turnedHalfway(int16_t degrees);
// Turns setting 265 of the settings by 180 degrees, when it is there
// (true then).
bool turnPageHalfway(GObject* settings);
}  // namespace filters
