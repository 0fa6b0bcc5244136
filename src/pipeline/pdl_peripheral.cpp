#include "pipeline/pdl_peripheral.h"

#include <algorithm>
#include <cstdint>

#include "classlib/persist.h"
#include "fonts/bitmap_font.h"
#include "fonts/char_id_allocator.h"
#include "fonts/device_font_list.h"
#include "fonts/download_list.h"
#include "fonts/fonts_ids.h"
#include "fonts/text_string.h"
#include "framework/association_list.h"
#include "framework/association_lookup.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/enableable.h"
#include "framework/fields.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_iterator.h"
#include "framework/range_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/clip.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "graphics/text_graphic.h"
#include "graphics/transform_attribute.h"
#include "pipeline/channel_sink.h"
#include "pipeline/composite_children.h"
#include "pipeline/output_stream.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/output_channel.h"

namespace {

// The three-operand code for k = (rop2 - 1) AND 15: only pen and
// destination take part.
constexpr uint16_t kRop3OfRop2[] = {
    0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF,
};

}  // namespace

// --- Construction ----------------------------------------------------------------------

GPdlPeripheral::GPdlPeripheral() = default;

GPdlPeripheral::GPdlPeripheral(const uint32_t& id) : GPeripheralComposite(id) {}

GPdlPeripheral::GPdlPeripheral(const RWCString& name, GState* defaultState, GConfiguration* configuration,
                               const uint32_t& id, uint32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPeripheralComposite(name, defaultState, configuration, id, addOnListId, addOnKind, addOnMode) {}

GPdlPeripheral::GPdlPeripheral(const GPdlPeripheral& other)
    : GPeripheralComposite(other),
      documentStarted_(other.documentStarted_),
      inScanLines_(other.inScanLines_),
      compositeDepth_(other.compositeDepth_),
      buildingClipPath_(other.buildingClipPath_) {}

GPdlPeripheral& GPdlPeripheral::operator=(const GPdlPeripheral& other) {
    if (this == &other || !differs(other)) return *this;
    GPeripheralComposite::operator=(other);
    documentStarted_ = other.documentStarted_;
    inScanLines_ = other.inScanLines_;
    compositeDepth_ = other.compositeDepth_;
    buildingClipPath_ = other.buildingClipPath_;
    deleteDownloadRecords();
    fontNameSerial_ = 0;
    fontUseSerial_ = 0;
    jobDevice_ = nullptr;
    return *this;
}

GPdlPeripheral::~GPdlPeripheral() { deleteDownloadRecords(); }

void GPdlPeripheral::deleteDownloadRecords() {
    delete downloadList_;
    downloadList_ = nullptr;
    delete downloadIds_;
    downloadIds_ = nullptr;
}

void GPdlPeripheral::setDownloadList(GDownloadList* list) {
    if (list == downloadList_) return;
    delete downloadList_;
    downloadList_ = list;
}

void GPdlPeripheral::setDownloadIds(GCharIdAllocator* allocator) {
    if (allocator == downloadIds_) return;
    delete downloadIds_;
    downloadIds_ = allocator;
}

void GPdlPeripheral::clearJobFlags() {
    documentStarted_ = 0;
    inScanLines_ = 0;
    compositeDepth_ = 0;
    buildingClipPath_ = 0;
    // Deviation: the name serial is not cleared with the rest. The download
    // records outlive the abort with the names they were given, and a font
    // found again is downloaded under its record's name: counted from 0
    // again, a new download took a name a kept record still had, and a
    // document using both sent two fonts under one name (PCL XL refuses the
    // second header, FontNameAlreadyExists, and its text is lost). The use
    // serial may start again: an abort released every download, and a
    // download takes a new stamp when it is sent again.
    fontUseSerial_ = 0;
}

void GPdlPeripheral::resetGenerator(GChannelSink& sink, GOutputStream* stream) {
    GPdlPeripheral::reset();
    sink.rearmOutput();
    if (stream) {
        stream->free = stream->size;
        stream->position = stream->buffer;
    }
}

void GPdlPeripheral::attachDeviceFontList() {
    GConfiguration* merged = configuration();
    auto* list = dynamic_cast<GDeviceFontListComposite*>(merged ? merged->findById(fonts::kDeviceFontListCompositeId)
                                                                : nullptr);
    if (!list) list = new GDeviceFontListComposite;
    // Held by a counted reference: a list made here dies with its last
    // holder, one of the configuration's stays valid while it is held.
    deviceFonts_.assign(list);
}

GDeviceFontListComposite* GPdlPeripheral::deviceFonts() const {
    return static_cast<GDeviceFontListComposite*>(deviceFonts_.get());
}

// --- Root operations -------------------------------------------------------------------

bool GPdlPeripheral::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPdlPeripheral || GPeripheralComposite::isKindOf(classId);
}

bool GPdlPeripheral::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* generator = dynamic_cast<const GPdlPeripheral*>(&other);
    return generator && GPeripheralComposite::equals(other) && documentStarted_ == generator->documentStarted_ &&
           inScanLines_ == generator->inScanLines_ && compositeDepth_ == generator->compositeDepth_ &&
           buildingClipPath_ == generator->buildingClipPath_;
}

QV_DEFINE_STORED_FIELDS(GPdlPeripheral, GPeripheralComposite)

void GPdlPeripheral::writeOwnFields(GFieldWriter& out) const {
    out.version(pipeline::kPdlPeripheralVersion);
    out.i32(documentStarted_);
    out.i32(inScanLines_);
    out.i16(compositeDepth_);
    out.i32(buildingClipPath_);
}

void GPdlPeripheral::readOwnFields(GFieldReader& in) {
    deleteDownloadRecords();
    uint32_t version = 0;
    if (!in.version(version) || version != pipeline::kPdlPeripheralVersion) return;
    int32_t started = 0;
    int32_t scanLines = 0;
    int16_t depth = 0;
    int32_t clipPath = 0;
    if (!in.i32(started) || !in.i32(scanLines) || !in.i16(depth) || !in.i32(clipPath)) return;
    documentStarted_ = started;
    inScanLines_ = scanLines;
    compositeDepth_ = depth;
    buildingClipPath_ = clipPath;
}

bool GPdlPeripheral::adoptedBy(GPeripheral& target, uint16_t& status) {
    auto* printer = dynamic_cast<GPrinter*>(&target);
    if (!printer) return false;
    status = printer->adoptLanguageChild(*this);
    return true;
}

// --- Handlers ---------------------------------------------------------------------------

uint16_t GPdlPeripheral::onDocumentStart(GDocumentStart& command) {
    documentStarted_ = 1;
    jobDevice_ = command.device();
    if (const uint16_t status = takeOverChannel(command)) return status;
    // A generator made without a name has no download records until its
    // first reset: its first document would send fonts it never keeps,
    // never finds again and never deletes at its end. They are made here as
    // a reset makes them.
    if (!downloadList_ || !downloadIds_) createDownloadRecords();
    // The printer memory of the configuration, in units of 10485 bytes; a
    // negative value counts as none.
    GConfiguration* merged = configuration();
    auto* memory =
        dynamic_cast<GRangeAttribute*>(merged ? merged->findById(pipeline::kPrinterMemoryAttributeId) : nullptr);
    if (memory && memory->value() >= 0)
        printerMemory_.reset(static_cast<uint32_t>(memory->value()) * pipeline::kPrinterMemoryUnitBytes);
    else
        printerMemory_.clear();
    return 0;
}

uint16_t GPdlPeripheral::onPageStart(GPageStart&) { return 0; }

uint16_t GPdlPeripheral::onStringAttribute(GStringAttribute&) { return 0; }

// --- Operations of a generator ---------------------------------------------------------

uint32_t GPdlPeripheral::releasePrinterMemory(uint32_t bytes) { return printerMemory_.release(bytes); }

uint32_t GPdlPeripheral::consumePrinterMemory(uint32_t bytes) { return printerMemory_.consume(bytes); }

void GPdlPeripheral::removeFont(const RWCString&) {}

uint16_t GPdlPeripheral::onRasterPaintAsPen(GRasterPaint&) { return 0; }

uint16_t GPdlPeripheral::onColorPaintAsPen(GColorPaint&) { return 0; }

uint16_t GPdlPeripheral::onRasterPaintAsBrush(GRasterPaint&) { return 0; }

uint16_t GPdlPeripheral::onColorPaintAsBrush(GColorPaint&) { return 0; }

int GPdlPeripheral::fontHandling(GFont*) { return 1; }

bool GPdlPeripheral::printsAsGlyphBitmaps(const GFont&) const { return false; }

int GPdlPeripheral::deviceFontHandling(const GTextMetrics&, int32_t, int32_t, const uint16_t** coverage, int32_t,
                                       int32_t, GDeviceFontDescription** description) {
    if (coverage) *coverage = nullptr;
    if (description) *description = nullptr;
    return 1;
}

uint16_t GPdlPeripheral::rop2ToRop3(uint16_t rop2) {
    return kRop3OfRop2[static_cast<uint16_t>(rop2 - 1) & pipeline::kRop2Mask];
}

int GPdlPeripheral::containsEscape(const RWCString&) { return 0; }

// --- The generators' routing -----------------------------------------------------------

GCommand* GPdlPeripheral::throughChildren(GCommand* cmd) {
    // Every add-on, in order, whatever it answers.
    for (uint32_t i = 0; i < childCount() && cmd; ++i) {
        GPeripheral* child = childAt(i);
        if (!child) continue;
        GObjectPtr hold(child);
        cmd = child->processCommand(cmd);
    }
    return cmd;
}

GCommand* GPdlPeripheral::processAsGenerator(GCommand* cmd) {
    if (!cmd) return nullptr;
    const RWCollectableId kind = cmd->isA();
    const bool childrenFirst = kind == classid::GDocumentEnd || kind == classid::GPageEnd;
    if (childrenFirst) cmd = throughChildren(cmd);
    if (!cmd) return nullptr;
    GCommandPtr command(cmd);
    if (const uint16_t status = cmd->accept(*this)) {
        auto* error = new GErrorCommand(status, cmd);
        if (error) {
            command.assign(error);
            GCommand* result = command.get();
            command.release();
            return result;
        }
    }
    command.release();
    return childrenFirst ? cmd : throughChildren(cmd);
}

namespace {

// A copy of `transform` (when there is one), enabled, into `graphics`.
void insertPendingCopy(GState& graphics, GObject* transform) {
    if (!transform) return;
    if (auto* copy = dynamic_cast<GEnableable*>(transform->deepCopy())) {
        copy->enable();
        graphics.insert(copy);
    }
}

}  // namespace

void GPdlPeripheral::refreshGraphicsState() {
    GState* graphics = stateFor(graphics::kGraphicsStateId);
    if (!graphics) return;
    graphics->clear();
    GState* defaults = defaultState();
    GObject* defaultGraphics = defaults ? defaults->findById(graphics::kGraphicsStateId) : nullptr;
    if (defaultGraphics && defaultGraphics != graphics) {
        GOwnedIterator it(defaultGraphics->createIterator());
        while (it && it->advance())
            if (GObject* child = it->current()) graphics->insert(child->deepCopy());
    }
    GObject* page = stateFor(graphics::kPageStateId);
    insertPendingCopy(*graphics, page ? page->findByClass(classid::GTransformAttribute) : nullptr);
}

void GPdlPeripheral::forgetGraphicsState() {
    GState* graphics = stateFor(graphics::kGraphicsStateId);
    if (!graphics) return;
    // Held while the state lets its children go.
    GObjectPtr placement(pageTransform());
    graphics->clear();
    insertPendingCopy(*graphics, placement.get());
}

GTransformAttribute* GPdlPeripheral::pageTransform() {
    GState* graphics = stateFor(graphics::kGraphicsStateId);
    if (!graphics) return nullptr;
    return dynamic_cast<GTransformAttribute*>(graphics->findByClass(classid::GTransformAttribute));
}

void GPdlPeripheral::keepPageTransform(const GTransformAttribute& transform) {
    GState* graphics = stateFor(graphics::kGraphicsStateId);
    if (!graphics || graphics->findByClass(classid::GTransformAttribute) == &transform) return;
    if (auto* kept = new GTransformAttribute(transform)) {
        kept->setEnabled(0);
        graphics->insert(kept);
    }
}

GReal pipeline::nonZeroScale(GReal factor) {
    const GReal zero(int32_t{0});
    return factor == zero || factor == -zero ? GReal(int32_t{1}) : factor;
}

pipeline::PageScale GPdlPeripheral::pageScale() {
    pipeline::PageScale scale;
    if (const GTransformAttribute* t = pageTransform()) {
        scale.x = pipeline::nonZeroScale(t->scale().x());
        scale.y = pipeline::nonZeroScale(t->scale().y());
    }
    return scale;
}

pipeline::PageOffset GPdlPeripheral::pageOffset(const GMedia* media) {
    pipeline::PageOffset out;
    out.scale = pageScale();
    const GTransformAttribute* t = pageTransform();
    if (!t) return out;
    const int32_t x0 = media ? media->imageableOrigin().x() : 0;
    const int32_t y0 = media ? media->imageableOrigin().y() : 0;
    const int32_t w = media ? media->imageableSize().x() : 0;
    const int32_t h = media ? media->imageableSize().y() : 0;
    const int32_t H = media ? media->size().y() : 0;
    const int32_t x = t->offset().x;
    const int32_t y = t->offset().y;
    out.rotation = t->rotation();
    switch (out.rotation) {
    case framework::kQuarterTurn:
        out.x = H + x0 - y + 1;
        out.y = x - x0;
        break;
    case 2 * framework::kQuarterTurn:
        out.x = 2 * x0 + w - x;
        out.y = h - y0 - y;
        break;
    case 3 * framework::kQuarterTurn:
        out.x = x0 + y;
        out.y = x0 + w - x;
        break;
    default:
        out.x = x;
        out.y = y;
        break;
    }
    return out;
}

GRect16 GPdlPeripheral::visibleRect(const GMedia* media) {
    const pipeline::PageOffset page = pageOffset(media);
    int64_t left = 0, top = 0, right = INT16_MAX, bottom = INT16_MAX;
    if (media) {
        // Both sides from the imageable area's origin: without the y
        // origin the last rows of the area would count as off the page.
        const int32_t l = media->imageableOrigin().x();
        const int32_t t = media->imageableOrigin().y();
        const int32_t w = media->imageableSize().x();
        const int32_t h = media->imageableSize().y();
        left = (GReal(int32_t{l - page.x}) / page.scale.x).toLong();
        right = (GReal(int32_t{l + w - page.x}) / page.scale.x).toLong();
        top = (GReal(int32_t{t - page.y}) / page.scale.y).toLong();
        bottom = (GReal(int32_t{t + h - page.y}) / page.scale.y).toLong();
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    GState* graphics = stateFor(graphics::kGraphicsStateId);
    const GClip* clip = graphics ? dynamic_cast<const GClip*>(graphics->findById(graphics::kClipId)) : nullptr;
    GRect16 box;
    if (clip && clip->isExclusive() != 1 && clip->boundingRectangle(box)) {
        left = std::max<int64_t>(left, box.left);
        top = std::max<int64_t>(top, box.top);
        right = std::min<int64_t>(right, box.right);
        bottom = std::min<int64_t>(bottom, box.bottom);
    }
    GRect16 r;
    r.left = graphics::saturate16(std::max<int64_t>(left, 0));
    r.top = graphics::saturate16(std::max<int64_t>(top, 0));
    r.right = graphics::saturate16(std::max<int64_t>(right, 0));
    r.bottom = graphics::saturate16(std::max<int64_t>(bottom, 0));
    return r;
}

pipeline::CharVisibility GPdlPeripheral::charVisibility(uint16_t code, GFont& font, const GTextMetrics& metrics,
                                                        const GRect16& visible, int32_t x, int32_t y,
                                                        int32_t encoding, const GGlyphMetrics* stored) {
    const pipeline::CharBox box = charBox(code, font, metrics, x, y, encoding, stored);
    const int64_t left = box.left, top = box.top, right = box.right, bottom = box.bottom;
    const int64_t L = visible.left, T = visible.top, R = visible.right, B = visible.bottom;
    if (right > L && left <= R && bottom > T && top <= B)
        return left >= L && right < R && top >= T && bottom < B ? pipeline::kCharInside : pipeline::kCharClipped;
    return L <= x && x < R && T <= y && y < B ? pipeline::kCharClipped : pipeline::kCharOutside;
}

pipeline::CharBox GPdlPeripheral::charBox(uint16_t code, GFont& font, const GTextMetrics& metrics, int32_t x,
                                          int32_t y, int32_t encoding, const GGlyphMetrics* stored) {
    int64_t left = x, right = int64_t{x} + metrics.maxCharWidth - 1;
    int64_t top = int64_t{y} - metrics.ascent;
    int64_t bottom = int64_t{y} + metrics.emHeight - metrics.ascent - 1;
    // The glyph's own box: the one kept with a replayed run (the font
    // measured it when the run was stored), else the font's measure now;
    // the font's whole box only where neither knows it.
    GGlyphMetrics glyph;
    bool known = stored != nullptr;
    if (known) glyph = *stored;
    else known = graphics::glyphBoxOf(font, code, encoding, glyph);
    if (known) {
        left = int64_t{x} + glyph.originX;
        top = int64_t{y} - glyph.originY;
        // Wide character sets give every character the font's full width.
        const bool wide = metrics.charSet >= fonts::kFirstWideCharSet && metrics.charSet <= fonts::kLastWideCharSet;
        right = left + (wide ? metrics.maxCharWidth : glyph.width) - 1;
        bottom = top + glyph.height - 1;
    }
    return pipeline::CharBox{left, top, right, bottom};
}

// Deviation: the strings go through the generator's sink, not straight to
// the channel with their statuses dropped: a string that fails to be
// written stops the output and fails the handler as any write does, and
// none goes out after the output stopped (it would follow a stream cut
// short).
void GPdlPeripheral::writeRawStrings() {
    GObject* list = framework::findSetting(stateFor(graphics::kDocumentStateId), pipeline::setting::kRawStrings);
    if (!list) return;
    flushStream();
    // Every generator is its own output's sink.
    auto* sink = dynamic_cast<GChannelSink*>(this);
    GOwnedIterator it(list->createIterator());
    if (!sink || !it) return;
    while (it->advance()) {
        RWCString text;
        if (!framework::settingText(it->current(), text) || text.isNull()) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        // Each string whole, in writes of what one length can say.
        for (std::size_t at = 0; at < text.length();) {
            const auto length = static_cast<int32_t>(std::min<std::size_t>(text.length() - at, INT32_MAX));
            sink->flush(nullptr, nullptr, bytes + at, length);
            at += static_cast<std::size_t>(length);
        }
    }
}

uint16_t GPdlPeripheral::restartChannelDocument() {
    GOutputChannel* channel = outputChannel();
    if (!channel) return 0;
    if (const uint16_t status = channel->endDocument()) return status;
    return channel->startDocument();
}

uint16_t GPdlPeripheral::releaseDocumentChannel(uint16_t status) {
    GOutputChannel* channel = outputChannel();
    if (channel && ownsChannel()) {
        if (const uint16_t closed = channel->close()) return closed;
    } else if (channel) {
        // The printer closes and deletes its channel after this handler.
        setOutputChannel(nullptr, 0);
    }
    return status;
}

bool GPdlPeripheral::assignGeneratorParts(const GPdlPeripheral& other, GChannelSink& sink,
                                          const GChannelSink& otherSink) {
    if (this == &other || !differs(other)) return false;
    // The base drops a channel this generator owned.
    GPdlPeripheral::operator=(other);
    sink = otherSink;
    return true;
}

void GPdlPeripheral::setUpGenerator(bool withDownloadRecords) {
    replaceOutput();
    if (withDownloadRecords) createDownloadRecords();
    attachDeviceFontList();
}

void GPdlPeripheral::rebuildGeneratorStates() {
    refillConfiguration();
    pipeline::shareMergedStates(*this);
    GPeripheral::rebuildStates(this);
}

namespace pipeline {

GObject* jobSettings(GPdlPeripheral& generator) { return generator.stateFor(graphics::kDocumentStateId); }
GObject* pageSettings(GPdlPeripheral& generator) { return generator.stateFor(graphics::kPageStateId); }

void markPending(GObject* state) {
    if (auto* composite = dynamic_cast<GAttributeComposite*>(state)) composite->markAllPending();
}

GObject* configurationEntry(GObject* configuration, uint32_t listId, int16_t key) {
    return framework::findAssociatedEntry(listId, configuration, key);
}

void writeGeneratorTail(GFieldWriter& out, uint32_t version, const GChannelSink& sink, const GeneratorTail& tail) {
    out.version(version);
    out.i16(tail.flag);
    out.u16(sink.writeStatus());
    out.i32(sink.outputUsable());
    out.u16(tail.resolutionX);
    out.u16(tail.resolutionY);
    out.i32(tail.colour);
}

bool readGeneratorTail(GFieldReader& in, uint32_t version, GChannelSink& sink, GeneratorTail& tail) {
    if (!in.good() || !in.expectVersion(version)) return false;
    GeneratorTail read;
    uint16_t status = 0;
    int32_t usable = 0;
    if (!(in.i16(read.flag) && in.u16(status) && in.i32(usable) && in.u16(read.resolutionX) &&
          in.u16(read.resolutionY) && in.i32(read.colour))) {
        in.markFailed();
        return true;
    }
    sink.setWriteState(status, usable);
    tail = read;
    return true;
}

}  // namespace pipeline
