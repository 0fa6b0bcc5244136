/*
 * Implements two metrics services that decline every request with 0 and leave the outputs
 * untouched, together with their storing and the factory registration of GFontMetricsNT. In a
 * stored object each of the two class levels contributes a version number and nothing else, so its
 * writeOwnFields and readOwnFields must change together.
 */
#include "fonts/font_metrics.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {
// Each level has its own number, so one can change its stored form without touching the other's.
constexpr uint32_t kFontMetricsVersion = 1;
constexpr uint32_t kFontMetricsNTVersion = 1;
}  // namespace

QV_DEFINE_KIND(GFontMetrics, GObject, classid::GFontMetrics)
QV_DEFINE_STORED_FIELDS(GFontMetrics, GObject)

int GFontMetrics::rangeWidths(FONTOBJ*, uint32_t, uint32_t, int16_t*) { return 0; }
int GFontMetrics::charWidth(FONTOBJ*, uint32_t, int16_t&) { return 0; }
int GFontMetrics::underlineMetrics(FONTOBJ*, int16_t, int16_t&, int16_t&) { return 0; }
int GFontMetrics::strikeOutMetrics(FONTOBJ*, int16_t, int16_t&, int16_t&) { return 0; }

// Neither level checks its version on the way back: there is nothing to
// read after it.
void GFontMetrics::writeOwnFields(GFieldWriter& out) const { out.version(kFontMetricsVersion); }
void GFontMetrics::readOwnFields(GFieldReader& in) {
    // Read to move the stream past the number; the value itself is dropped.
    uint32_t version = 0;
    in.version(version);
}

QV_DEFINE_PERSISTENT(GFontMetricsNT, GFontMetrics, classid::GFontMetricsNT)
QV_DEFINE_STORED_FIELDS(GFontMetricsNT, GFontMetrics)

// The platform offers no metrics beyond those the implementation works out.
int GFontMetricsNT::rangeWidths(FONTOBJ*, uint32_t, uint32_t, int16_t*) { return 0; }
int GFontMetricsNT::charWidth(FONTOBJ*, uint32_t, int16_t&) { return 0; }
int GFontMetricsNT::underlineMetrics(FONTOBJ*, int16_t, int16_t&, int16_t&) { return 0; }
int GFontMetricsNT::strikeOutMetrics(FONTOBJ*, int16_t, int16_t&, int16_t&) { return 0; }

void GFontMetricsNT::writeOwnFields(GFieldWriter& out) const { out.version(kFontMetricsNTVersion); }
void GFontMetricsNT::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}

namespace fonts {

namespace {
const framework::GClassRegistration kFontMetricsClasses[] = {
    {classid::GFontMetricsNT, "GFontMetricsNT", &GFontMetricsNT::createInstance},
};
framework::GClassGroup g_fontMetricsClasses(kFontMetricsClasses);
}  // namespace

// The group is a template argument of the exit callback, which ties that callback to this one
// group without passing it any data; the group therefore has to be a static object.
bool registerFontMetricsClasses() { return g_fontMetricsClasses.registerClasses(&framework::unregisterGroup<g_fontMetricsClasses>); }

}  // namespace fonts
