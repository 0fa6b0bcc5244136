#include "filters/page_filter.h"

#include "filters/filter_ids.h"
#include "framework/fields.h"

QV_DEFINE_STORED_FIELDS(GPageFilter, GPeripheral)

GPageFilter::~GPageFilter() = default;

uint32_t GPageFilter::layoutFlags() { return 0; }

void GPageFilter::writeOwnFields(GFieldWriter& out) const { out.version(filters::kFilterVersion); }

// A later version's fields are not known here: the version word is all
// that is read either way.
void GPageFilter::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}
