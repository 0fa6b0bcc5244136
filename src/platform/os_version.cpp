/*
 * Fills, compares and classifies a three-word version record; family() looks at the kind alone.
 */
#include "platform/os_version.h"

#include "platform/platform_ids.h"

#include <iterator>

using namespace platform;

int GOSVersion::query() {
    kind = kOSKindNT;
    version = 0;
    engineVersion = 0;
    return 1;
}

bool GOSVersion::equals(const GOSVersion& other) const {
    return kind == other.kind && version == other.version && engineVersion == other.engineVersion;
}

uint32_t GOSVersion::family() const {
    // Family by kind, kinds 0 to 11.
    static constexpr uint32_t kFamilyByKind[] = {
        kOSFamilyUnknown, kOSFamily1, kOSFamily2, kOSFamily2, kOSFamily2, kOSFamily3,
        kOSFamily4,       kOSFamily4, kOSFamily4, kOSFamily6, kOSFamily4, kOSFamily4,
    };
    // The bound is tested before the table is indexed: kind 9 gives kOSFamily6, while kind 12 is
    // past the end and gives kOSFamilyUnknown.
    return kind < std::size(kFamilyByKind) ? kFamilyByKind[kind] : kOSFamilyUnknown;
}
