// GColorSmartFilter (1107): gives every graphic the halftone and colour map
// the user chose for its kind of object (text, graphics, photographs), as
// GHalftone and GColorMap attributes in its bundle, so the page-language
// generator can switch them object by object. A graphic that already
// carries one keeps it.
//
// It acts on documents of a device whose colour capability code (printer
// configuration 339) is 0 or 1; for any other device it deactivates itself
// at the document start. A choice missing from the settings gives -1.
//
// Stored form (after the peripheral part): version 3, then the enabled flag
// as 16 bits (read only from version 3).
#pragma once

#include <cstdint>

#include "pipeline/peripheral.h"

class GDevice;

namespace filters {
inline constexpr uint32_t kColorSmartVersion = 3;
}  // namespace filters

class GColorSmartFilter : public GPeripheral {
    QV_PERSISTENT(GColorSmartFilter)
    QV_STORED_FIELDS()

public:
    GColorSmartFilter();
    // The full form: `enabled` sets the enabled flag.
    GColorSmartFilter(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
                      int enabled);
    // The peripheral part only: the copy's own fields start cleared.
    GColorSmartFilter(const GColorSmartFilter& other);
    GColorSmartFilter& operator=(const GColorSmartFilter&) = delete;
    ~GColorSmartFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    void mergeAttributes(GState*) override {}
    uint16_t dispatchAttributes(const int&) override { return 0; }
    uint32_t layoutFlags() override;

    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    [[nodiscard]] uint16_t onJobAbort(GJobAbort& command) override;

    // Reads the six choices of the document settings once per document;
    // enabled stays 0 without a device, without settings or for a device
    // of another colour capability.
    virtual uint16_t readSettings(GObject* settings);
    virtual uint16_t forgetSettings();

    int32_t enabled() const { return enabled_; }
    int32_t halftoneFor(int objectType) const;
    int32_t colorMapFor(int objectType) const;

private:
    GDevice* device_ = nullptr;
    int32_t enabled_ = 0;
    int32_t loaded_ = 0;
    int32_t textHalftone_ = -1, graphicsHalftone_ = -1, photoHalftone_ = -1;
    int32_t textColorMap_ = -1, graphicsColorMap_ = -1, photoColorMap_ = -1;
};

namespace filters {
bool registerColorSmartFilterClasses();
}  // namespace filters
