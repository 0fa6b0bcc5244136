/*
 * Builds and runs the chain of stages that turns a bitmap into output rows. Construction links the
 * stages from the source down, and the pipeline's own upstream pointer follows the newest stage
 * that started. A row request then enters at the last stage and is passed up from stage to stage.
 */
#include "graphics/raster_pipeline.h"
#include <algorithm>

#include "graphics/clip.h"
#include "graphics/raster_stages.h"

using namespace graphics;

namespace {
uint64_t areaOf(const GRect16& r) {
    // Widening before the subtraction and product avoids overflow; an empty or inverted rectangle
    // counts as no pixels.
    const int64_t w = int64_t{r.right} - r.left;
    const int64_t h = int64_t{r.bottom} - r.top;
    return w > 0 && h > 0 ? static_cast<uint64_t>(w * h) : 0;
}
}  // namespace

GRasterPipeline::GRasterPipeline(GRasterPipelineSpec& spec) {
    // Must come before the source below takes its copy of the bitmap.
    spec.bitmap.setGrayConversion(spec.gray);
    uint32_t depth = spec.bitmap.bitsPerPixel();
    if ((spec.mode == kRasterModeGray || spec.mode == kRasterModeGrayComplemented ||
         spec.mode == kRasterModeGrayInverted) &&
        depth > 8) {
        // Affects only the size test of policy 2, where gray rows weigh 8 bits a pixel even from a
        // 24-bit bitmap.
        depth = 8;
    }
    auto* source = new GBitmapSource(spec.mode, spec.source, spec.bitmap);
    if (!source) {
        delete spec.last;
        spec.last = nullptr;
        lacksMemory_ = true;
        return;
    }
    if (source->lacksMemory()) lacksMemory_ = true;
    stages_[count_++] = source;
    setUpstream(source);

    // Copied because the caller's rectangle may be overwritten further down, while the stages
    // still need the unclipped one.
    const GRect16 destination = spec.destination ? *spec.destination : GRect16();
    GRect16 work = destination;
    GRect16 clipBox;
    if (spec.clip && spec.clip->boundingRectangle(clipBox)) {
        work.left = std::max(destination.left, clipBox.left);
        work.top = std::max(destination.top, clipBox.top);
        work.right = std::min(destination.right, clipBox.right);
        work.bottom = std::min(destination.bottom, clipBox.bottom);
    }
    const uint64_t sourceArea = areaOf(spec.source);
    const uint64_t destinationArea = areaOf(work);
    // Measured against the unclipped destination: a clip cuts the image but does not change its
    // scale.
    const bool sameSize = spec.source.right - spec.source.left == destination.right - destination.left &&
                          spec.source.bottom - spec.source.top == destination.bottom - destination.top;

    bool resample = false;
    bool dither = false;
    switch (spec.policy) {
        case kResampleReduceOnly:
            resample = sourceArea > destinationArea || spec.force == 1;
            break;
        case kResampleAlways:
            resample = dither = true;
            break;
        case kResampleWhenSmaller:
            // For a 100 x 100 source and a 300 x 300 destination, 8 bits give 80000 against 90000
            // and no resampling; 24 bits give 240000 and resampling.
            resample = dither = depth * sourceArea > destinationArea;
            break;
        default:
            break;
    }
    if (resample) {
        // Without resampling to do, the rows are placed as they are; under
        // the reduce-only policy a clip asks for the scale stage instead.
        const bool place = sameSize && (spec.policy != kResampleReduceOnly || !spec.clip);
        if (place) {
            append(new GPlaceStage(destination));
        } else {
            append(new GScaleStage(destination));
        }
        if (spec.clip && append(new GClipStage(spec.clip))) {
            // The image now covers the clipped rectangle only.
            if (spec.destination) *spec.destination = stages_[count_ - 1]->bounds();
        }
        if (dither) append(new GDitherStage(destination, spec.matrix, spec.gray));
    }
    append(spec.last);
    spec.last = nullptr;
}

GRasterPipeline::GRasterPipeline(GScanlineSource* source, GScanlineSource* first, GScanlineSource* second,
                                 GScanlineSource* third, GScanlineSource* fourth, GScanlineSource* last) {
    if (!source) {
        delete first;
        delete second;
        delete third;
        delete fourth;
        delete last;
        lacksMemory_ = true;
        return;
    }
    if (source->lacksMemory()) lacksMemory_ = true;
    stages_[count_++] = source;
    setUpstream(source);
    // A null middle stage means none was wanted, but a null last stage goes to append and counts
    // as lack of memory.
    for (GScanlineSource* middle : {first, second, third, fourth}) {
        if (middle) append(middle);
    }
    append(last);
}

GRasterPipeline::~GRasterPipeline() {
    GScanlineSource* stage = upstream_;
    while (stage) {
        // The link is read before its stage is deleted.
        GScanlineSource* above = stage->upstream();
        delete stage;
        stage = above;
    }
}

bool GRasterPipeline::append(GScanlineSource* stage) {
    // A stage asked for and not made: its allocation failed.
    if (!stage) {
        lacksMemory_ = true;
        return false;
    }
    // Linked before start(), because stages read their upstream's bounds and depth there. After a
    // refusal upstream_ is unchanged, so the next stage joins the previous working one.
    stage->setUpstream(upstream_);
    const bool started = count_ < kPipelineMaxStages && stage->start();
    // Read before the stage may be deleted, so that a refusal for want of memory is still
    // recorded.
    if (stage->lacksMemory()) lacksMemory_ = true;
    if (!started) {
        delete stage;
        return false;
    }
    stages_[count_++] = stage;
    setUpstream(stage);
    return true;
}

void GRasterPipeline::skipRows(uint32_t) {}

uint16_t GRasterPipeline::produceRow(uint8_t* buffer, GScanlineRow& row) {
    return fetchUpstream(buffer, rowBufferSize(), row);
}
