// GWatermarkFilter (1102): a text watermark over every page, or over the
// first page only. It reads the watermark description from the document
// settings (the composite 379), works out the character height for the
// page's resolution and a light tint of the chosen colour, and at each page
// end that needs one asks the device for a font and a watermark graphic;
// the graphic goes on just before the page end, so it lies over the page's
// content. A device that answers with no font (the NT device) leaves its
// pages as they are.
#pragma once

#include <cstdint>

#include "driver/watermark_description.h"
#include "filters/page_filter.h"
#include "framework/object_ptr.h"

class GDevice;
class GMedia;

namespace filters {
// Settings of the watermark composite.
inline constexpr uint32_t kWatermarkSettings = 379;
inline constexpr uint32_t kWatermarkNone = 381;   // 0: a watermark is chosen
inline constexpr uint32_t kWatermarkPages = 382;  // 0 every page, 1 first page
inline constexpr uint32_t kWatermarkText = 385;
inline constexpr uint32_t kWatermarkFace = 386;
inline constexpr uint32_t kWatermark387 = 387;
inline constexpr uint32_t kWatermarkStyle = 388;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
inline constexpr uint32_t kWatermarkPointSize = 390;
inline constexpr uint32_t kWatermark392 = 392;
inline constexpr uint32_t kWatermark393 = 393;
inline constexpr uint32_t kWatermark394 = 394;
inline constexpr uint32_t kWatermark396 = 396;
inline constexpr uint32_t kWatermark397 = 397;
inline constexpr uint32_t kWatermarkRed = 398;
inline constexpr uint32_t kWatermarkGreen = 399;
inline constexpr uint32_t kWatermarkBlue = 400;
inline constexpr uint32_t kWatermarkTint = 403;
// Modes.
inline constexpr int32_t kWatermarkOff = 0;
inline constexpr int32_t kWatermarkFirstPage = 1;
inline constexpr int32_t kWatermarkEveryPage = 2;
}  // namespace filters

class GWatermarkFilter : public GPageFilter {
    QV_PERSISTENT(GWatermarkFilter)

public:
    GWatermarkFilter();
    // The peripheral part only: the copy starts idle.
    GWatermarkFilter(const GWatermarkFilter& other);
    GWatermarkFilter& operator=(const GWatermarkFilter&) = delete;
    ~GWatermarkFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    [[nodiscard]] uint16_t onJobAbort(GJobAbort& command) override;

    // The tint of (r, g, b) at the level: a light shade of the colour's
    // pure hue, or a grey when the device prints text in black or the
    // colour has no single hue.
    virtual GRGBColor tintColour(uint8_t red, uint8_t green, uint8_t blue, int16_t level);
    // Mode and description from the document settings.
    virtual void configure(GObject* settings);
    virtual void buildWatermarkGraphic();
    virtual void releaseWatermark();
    virtual void cleanUp();
    virtual void loadDescription(GObject* watermark);

    int32_t mode() const { return mode_; }
    const GWatermarkDescription& description() const { return description_; }

private:
    bool marksThisPage() const;

    GDevice* device_ = nullptr;
    uint32_t pageCounter_ = 0;
    int32_t mode_ = filters::kWatermarkOff;
    int32_t configured_ = 0;
    GCommandPtr pending_;
    GObjectPtr latestMedia_;
    GObjectPtr currentMedia_;
    GWatermarkDescription description_;
    uintptr_t font_ = 0;
    int32_t fontValue_ = 0;
};

namespace filters {
bool registerWatermarkFilterClasses();
}  // namespace filters
