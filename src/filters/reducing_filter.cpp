#include "filters/reducing_filter.h"

#include <algorithm>
#include <vector>

#include "framework/class_ids.h"
#include "framework/object_registry.h"
#include "graphics/brush.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/command_composite.h"
#include "graphics/error_command.h"
#include "filters/filter_ids.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/no_command.h"
#include "graphics/paint.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"

namespace {

const framework::GClassRegistration kReducingFilterClasses[] = {
    {classid::GReducingFilter, "GReducingFilter", &GReducingFilter::createInstance},
};
framework::GClassGroup g_reducingFilterClasses(kReducingFilterClasses);

using Record = GReducingFilter::Record;

// Two rectangles share at least one pixel.
bool sharePixels(const Record& a, const Record& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Two rectangles overlap for the merge when they share more than a strip
// of one unit: rectangles that touch, or meet along one unit, are kept as
// they are (and painted in their order).
bool overlap(const Record& a, const Record& b) {
    return a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
}

Record intersection(const Record& a, const Record& b) {
    Record i = a;
    i.left = std::max(a.left, b.left);
    i.top = std::max(a.top, b.top);
    i.right = std::min(a.right, b.right);
    i.bottom = std::min(a.bottom, b.bottom);
    return i;
}

bool empty(const Record& r) { return r.left >= r.right || r.top >= r.bottom; }

// The pieces of x outside i (i within x): left and right of i from i's
// top to x's bottom, above i over x's width, below i between i's sides.
std::vector<Record> partsOutside(const Record& x, const Record& i) {
    std::vector<Record> parts;
    auto add = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        Record p = x;
        p.left = l, p.top = t, p.right = r, p.bottom = b;
        if (!empty(p)) parts.push_back(p);
    };
    add(x.left, i.top, i.left, x.bottom);
    add(i.right, i.top, x.right, x.bottom);
    add(x.left, x.top, x.right, i.top);
    add(i.left, i.bottom, i.right, x.bottom);
    return parts;
}

// The brush's colour as 24-bit RGB; false when the brush has no plain
// colour paint.
bool colourOf(const Record& r, uint32_t& rgb) {
    auto* brush = dynamic_cast<GBrush*>(r.brush.get());
    auto* paint = brush ? dynamic_cast<GColorPaint*>(brush->paint()) : nullptr;
    uint8_t bytes[3];
    if (!graphics::rgbBytes(paint ? paint->color() : nullptr, bytes)) return false;
    rgb = (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
    return true;
}

enum class Rule { none, hides, cancels, copyOverBlack };

Rule ruleFor(const Record& n, const Record& s) {
    uint32_t nColour = 0, sColour = 0;
    if (!colourOf(n, nColour) || !colourOf(s, sColour)) return Rule::none;
    if (n.mix == filters::kMixCopy) return Rule::hides;
    if (n.mix == filters::kMixXor && s.mix == filters::kMixXor && sColour == nColour) return Rule::cancels;
    if (n.mix == filters::kMixXor && s.mix == filters::kMixCopy && sColour == 0) return Rule::copyOverBlack;
    return Rule::none;
}

Record asCopyFill(Record r) {
    r.mix = filters::kMixCopy;
    r.ropCode = static_cast<uint16_t>((r.ropCode & 0xFF00) | filters::kCopyRop);
    return r;
}

GRect16 rect16(int32_t l, int32_t t, int32_t r, int32_t b) {
    return GRect16{graphics::saturate16(l), graphics::saturate16(t), graphics::saturate16(r), graphics::saturate16(b)};
}

}  // namespace

QV_DEFINE_PERSISTENT(GReducingFilter, GPageFilter, classid::GReducingFilter)

GReducingFilter::GReducingFilter() : GPageFilter(classid::GReducingFilter) {}
GReducingFilter::GReducingFilter(const GReducingFilter& other) : GPageFilter(other) {}
GReducingFilter::~GReducingFilter() = default;

uint16_t GReducingFilter::mixOf(uint16_t rop) {
    const uint16_t r = rop & 0xFF;
    return static_cast<uint16_t>((((r & 0x30) >> 2) | (r & 3)) + 1);
}

bool GReducingFilter::makeRecord(GCommand& command, Record& record) {
    auto* graphic = dynamic_cast<GRectangleGraphic*>(&command);
    auto* bundle = graphic ? graphic->bundle() : nullptr;
    if (!bundle) return false;
    GGraphicAttribute* pen = bundle->pen();
    if (!pen || pen->isA() != classid::GNoPen) return false;
    auto* brush = dynamic_cast<GBrush*>(bundle->brush());
    if (!brush || !brush->paint() || brush->paint()->isKindOf(classid::GRasterPaint)) return false;
    GGraphicAttribute* clip = bundle->clip();
    auto* single = dynamic_cast<GClipToSingleRectangle*>(clip);
    // An exclusive clip paints outside its rectangle: not a plain fill.
    if (clip && !(single && single->isExclusive() == 0) && clip->isA() != classid::GClipToPage) return false;
    auto* rop = dynamic_cast<GRasterOperation*>(bundle->rasterOperation());
    if (!rop) return false;

    const GRect16 box = graphic->boundingBox();
    record.left = std::min(box.left, box.right);
    record.right = std::max(box.left, box.right);
    record.top = std::min(box.top, box.bottom);
    record.bottom = std::max(box.top, box.bottom);
    if (single) {
        const GRect16 c = single->rectangle();
        record.clipKind = 0;
        record.clipRect = c;
        record.clipExclusive = single->isExclusive();
        record.clipWinding = single->isWinding();
    } else {
        record.clipKind = 1;
    }
    // Shared with the graphic's bundle: the attributes never change.
    record.brush = GObjectPtr(brush);
    record.pen = GObjectPtr(pen);
    if (GGraphicAttribute* fill = bundle->fillMode()) record.fillMode = GObjectPtr(fill);
    if (GGraphicAttribute* joint = bundle->joint()) record.joint = GObjectPtr(joint);
    record.ropCode = rop->code();
    record.ropKind = rop->kind();
    record.mix = mixOf(rop->code());
    return true;
}

void GReducingFilter::append(const Record& record) {
    list_.push_back(record);
    ++count_;
}

bool GReducingFilter::take(Record& record, bool& full) {
    full = static_cast<int16_t>(count_ & 0xFFFF) >= filters::kReducingLimit;
    if (full) return false;
    if (record.clipKind == 0) {
        Record clip = record;
        clip.left = std::min(record.clipRect.left, record.clipRect.right);
        clip.right = std::max(record.clipRect.left, record.clipRect.right);
        clip.top = std::min(record.clipRect.top, record.clipRect.bottom);
        clip.bottom = std::max(record.clipRect.top, record.clipRect.bottom);
        // Clipped away entirely, it paints nothing and must hide nothing:
        // it goes on as it came.
        if (!sharePixels(record, clip)) {
            full = true;
            return false;
        }
        record = intersection(record, clip);
    }
    if (empty(record)) {
        full = true;
        return false;
    }
    if (list_.empty()) {
        append(record);
        return true;
    }
    return merge(record);
}

bool GReducingFilter::merge(Record& record) {
    std::vector<Record> pending{record};
    auto it = list_.begin();
    while (it != list_.end() && !pending.empty()) {
        std::vector<Record> still;
        bool removed = false;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            Record n = pending[k];
            if (removed || !overlap(n, *it)) {
                // A strip of one unit is painted twice, in order.
                if (!removed && sharePixels(n, *it)) it->covered = true;
                still.push_back(n);
                continue;
            }
            Record& s = *it;
            Rule rule = ruleFor(n, s);
            // Where a later held rectangle paints over part of S, S is not
            // what an exclusive-or fill meets there: only a copy fill,
            // which hides whatever it meets, may be merged with it.
            if (s.covered && rule != Rule::hides) rule = Rule::none;
            if (rule == Rule::none) {
                for (const Record& p : still) append(p);
                for (std::size_t m = k; m < pending.size(); ++m) append(pending[m]);
                return false;
            }
            const Record i = intersection(n, s);
            const std::vector<Record> sParts = partsOutside(s, i);
            if (rule == Rule::hides) {
                // N goes on whole; it may meet rectangles further on.
                still.push_back(n);
                if (sParts.size() > 1) {
                    // Every rectangle costs the printer about the same
                    // bytes whatever its size: cut into two or more
                    // pieces, S would send more than it saves. It stays
                    // whole and N, later in the list, paints over it.
                    s.covered = true;
                    continue;
                }
            } else {
                const std::vector<Record> nParts = partsOutside(n, i);
                if (rule != Rule::cancels) append(asCopyFill(i));
                for (const Record& p : nParts) still.push_back(p);
            }
            if (sParts.empty()) {
                removed = true;
            } else {
                // The further parts stand right after the first, where S
                // stood, so the painting order of the list is kept.
                s = sParts[0];
                auto after = std::next(it);
                for (std::size_t m = 1; m < sParts.size(); ++m) {
                    list_.insert(after, sParts[m]);
                    ++count_;
                }
            }
        }
        pending.swap(still);
        it = removed ? list_.erase(it) : std::next(it);
    }
    for (const Record& p : pending) append(p);
    return true;
}

GCommandPtr GReducingFilter::flush(const GCommandPtr& then) {
    auto* composite = new GCommandComposite(0u);
    if (!composite) return GCommandPtr();
    GCommandPtr out(composite);
    for (const Record& r : list_) {
        auto* bundle = new GGraphicBundle();
        if (!bundle) return GCommandPtr();
        GObjectPtr keepBundle(bundle);
        GGraphicAttribute* clip = nullptr;
        if (r.clipKind == 0)
            clip = new GClipToSingleRectangle(r.clipRect, r.clipExclusive, r.clipWinding);
        else
            clip = new GClipToPage();
        bundle->setClip(clip);
        if (r.pen) bundle->setPen(static_cast<GGraphicAttribute*>(r.pen.get()));
        if (r.brush) bundle->setBrush(static_cast<GGraphicAttribute*>(r.brush.get()));
        if (r.fillMode) bundle->setFillMode(static_cast<GGraphicAttribute*>(r.fillMode.get()));
        if (r.joint) bundle->setJoint(static_cast<GGraphicAttribute*>(r.joint.get()));
        bundle->setRasterOperation(new GRasterOperation(r.ropCode, r.ropKind));
        auto* rectangle = new GRectangleGraphic(rect16(r.left, r.top, r.right, r.bottom), bundle);
        if (!rectangle) return GCommandPtr();
        GCommandPtr keepRectangle(rectangle);
        const std::size_t before = composite->entries();
        composite->insert(rectangle);
        if (composite->entries() != before + 1) return GCommandPtr();
    }
    if (then) {
        const std::size_t before = composite->entries();
        composite->insert(then.get());
        if (composite->entries() != before + 1) return GCommandPtr();
    }
    list_.clear();
    count_ = 0;
    return out;
}

GCommandPtr GReducingFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    if (cmd->isA() == classid::GDocumentStart) {
        activate();
        count_ = 0;
        list_.clear();
        return cmd;
    }
    GCommandPtr none;
    if (cmd->isA() == classid::GRectangleGraphic) {
        Record record;
        // Made first: a rectangle is held only when its stand-in can be.
        auto* held = new GNoCommand(0u);
        GCommandPtr holdMark = held ? GCommandPtr(held) : GCommandPtr();
        bool full = !held;
        if (held && makeRecord(*cmd, record)) {
            if (take(record, full)) return holdMark;
            // Not taken: it follows the list as it came; or the merge
            // stopped and its pieces end the list.
            return handOn(full ? cmd : none, cmd);
        }
    }
    if (list_.empty()) return cmd;
    return handOn(cmd, cmd);
}

GCommandPtr GReducingFilter::handOn(const GCommandPtr& then, const GCommandPtr& cmd) {
    GCommandPtr out = flush(then);
    if (out) return out;
    // The held rectangles cannot be handed on: the command fails rather
    // than print without them.
    list_.clear();
    count_ = 0;
    auto* error = new GErrorCommand(filters::kSpoolFailed, cmd.get());
    return error ? GCommandPtr(error) : GCommandPtr(new GNoCommand(0u));
}

namespace filters {
bool registerReducingFilterClasses() { return g_reducingFilterClasses.registerClasses(&framework::unregisterGroup<g_reducingFilterClasses>); }
}  // namespace filters
