// GRasterPipeline: the chain of raster stages for one image, itself a
// stage whose rows are those of its last stage (normally an encoder). It
// owns its stages and deletes them with itself.
//
// Built from a description: a bitmap source over the source rectangle,
// then by the resampling policy
//   0  reduce only: a place stage (same size, no clip) or a scale stage,
//      and a clip stage, when the source has more pixels than the
//      destination (or when forced);
//   1  always: a place stage (same size) or a scale stage, a clip stage,
//      a dither stage;
//   2  as 1 when depth x source pixels exceed the destination's pixels;
//   other values: no middle stages;
// and last the given stage. Each stage after the source is started; one
// that cannot work is deleted and left out, so the image is still
// delivered (unclipped, undithered or unresampled as the case may be).
// A stage that could not be made, or went without memory it needed, is
// another matter: those rows are not the image, and the pipeline says so
// (lacksMemory), so that the caller fails rather than draws them.
#pragma once

#include <cstdint>

#include "framework/gray_conversion.h"
#include "graphics/bitmap.h"
#include "graphics/rect16.h"
#include "graphics/scanline_source.h"

class GClip;
class GDitherMatrix;

namespace graphics {
inline constexpr int kResampleReduceOnly = 0;
inline constexpr int kResampleAlways = 1;
inline constexpr int kResampleWhenSmaller = 2;
inline constexpr uint32_t kPipelineMaxStages = 6;
}  // namespace graphics

// What the builder needs for one image.
struct GRasterPipelineSpec {
    GRect16 source;                   // in bitmap pixels
    GRect16* destination = nullptr;   // in device pixels; becomes the clipped rectangle when a clip stage works
    const GClip* clip = nullptr;      // or null
    GBitmap bitmap;
    int mode = 0;                     // raster mode (raster_stages.h)
    int policy = -1;                  // resampling policy (above)
    const GDitherMatrix* matrix = nullptr;
    GScanlineSource* last = nullptr;  // taken over; normally an encoder
    int force = 0;                    // 1: resample under policy 0 even when enlarging
    GrayConversion gray = nullptr;
};

class GRasterPipeline : public GScanlineSource {
public:
    explicit GRasterPipeline(GRasterPipelineSpec& spec);
    // Takes the stages: the source (not started), up to four middle stages
    // (null ones are skipped) and the last stage (a null source or last
    // stage is one that could not be made).
    GRasterPipeline(GScanlineSource* source, GScanlineSource* first, GScanlineSource* second,
                    GScanlineSource* third, GScanlineSource* fourth, GScanlineSource* last);
    // Deletes every stage, from the last through the upstream links.
    ~GRasterPipeline() override;

    // Skipping does nothing.
    void skipRows(uint32_t count) override;

    // The stages that work, from the source on.
    uint32_t stageCount() const { return count_; }
    GScanlineSource* stage(uint32_t index) const { return index < count_ ? stages_[index] : nullptr; }

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    // Puts the stage at the end of the chain when it starts; deletes it
    // otherwise. Answers whether it stayed.
    bool append(GScanlineSource* stage);

    GScanlineSource* stages_[graphics::kPipelineMaxStages] = {};
    uint32_t count_ = 0;
};
