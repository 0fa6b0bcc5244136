/*
 * Holds tables of threshold bytes, stores and restores them, searches a list for the one that fits
 * a job and computes ordered dither thresholds. Sizes and cells change through setCells, which
 * keeps them in step, and the readers rely on that by testing hasCells before they touch a cell.
 * The cursor set by startRow serves nextCell; copyRow gets a rotated row without it. A search can
 * go on by passing the index it reported back in as the position.
 */
#include "graphics/dither_matrix.h"

#include <cstring>

#include "framework/attribute_composite.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "framework/persistent_composite.h"
#include "runtime/heap.h"

GDitherMatrix::GDitherMatrix() = default;

GDitherMatrix::GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* cells, uint16_t resolution,
                             const uint32_t& id)
    : GObject(id), resolutionX_(resolution), resolutionY_(resolution) {
    setCells(width, height, cells);
}

GDitherMatrix::GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* cells, uint16_t resolutionX,
                             uint16_t resolutionY, uint8_t bitsPerPixel, uint8_t selectorB, int16_t selectorC,
                             const uint32_t& id)
    : GObject(id),
      resolutionX_(resolutionX),
      resolutionY_(resolutionY),
      bitsPerPixel_(bitsPerPixel),
      selectorB_(selectorB),
      selectorC_(selectorC) {
    setCells(width, height, cells);
}

GDitherMatrix::GDitherMatrix(const GDitherMatrix& other)
    : GObject(),
      resolutionX_(other.resolutionX_),
      resolutionY_(other.resolutionY_),
      bitsPerPixel_(other.bitsPerPixel_),
      selectorB_(other.selectorB_),
      selectorC_(other.selectorC_),
      flags_(other.flags_) {
    // Copying the pointer instead would have both destructors free one buffer. An empty source has
    // sizes of 0, so setCells returns before it looks at the cells.
    setCells(other.width_, other.height_, other.cells_);
}

GDitherMatrix::~GDitherMatrix() { runtime::free(cells_); }

QV_DEFINE_PERSISTENT(GDitherMatrix, GObject, classid::GDitherMatrix)

bool GDitherMatrix::setCells(int16_t width, int16_t height, const uint8_t* cells) {
    // The old buffer goes first, so `cells` must not point into it.
    runtime::free(cells_);
    cells_ = nullptr;
    // The sizes stay 0 until the new buffer is filled, so a failed allocation leaves an empty
    // matrix and not sizes without cells.
    width_ = 0;
    height_ = 0;
    // An empty matrix is a valid result, not a failure; readOwnFields depends on this for a stored
    // size of 0.
    if (width <= 0 || height <= 0) return true;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    cells_ = static_cast<uint8_t*>(runtime::malloc(count));
    if (!cells_) return false;
    if (cells) {
        std::memcpy(cells_, cells, count);
    } else {
        std::memset(cells_, 0, count);
    }
    width_ = width;
    height_ = height;
    return true;
}

bool GDitherMatrix::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* m = dynamic_cast<const GDitherMatrix*>(&other);
    if (!m || other.isA() != isA()) return false;
    if (m->width_ != width_ || m->height_ != height_ || m->resolutionX_ != resolutionX_ ||
        m->resolutionY_ != resolutionY_ || m->bitsPerPixel_ != bitsPerPixel_ || m->selectorB_ != selectorB_ ||
        m->selectorC_ != selectorC_ || m->flags_ != flags_ || m->id() != id()) {
        return false;
    }
    // The sizes are known to be equal here, so one count covers both buffers. Two empty matrices
    // compare equal without a memcmp on null pointers.
    const std::size_t count = hasCells() ? static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) : 0;
    return count == 0 || std::memcmp(m->cells_, cells_, count) == 0;
}

uint8_t GDitherMatrix::value(int32_t row, int32_t column) const {
    if (!hasCells() || row < 0 || column < 0 || row >= height_ || column >= width_) return 0;
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column)];
}

uint32_t GDitherMatrix::copyCells(uint8_t* buffer, uint16_t columns, uint16_t rows) const {
    if (!buffer || !hasCells()) return 0;
    const uint32_t all = static_cast<uint32_t>(width_) * static_cast<uint32_t>(height_);
    // The count is a run from the start of the table, not a rectangle: 2 x 2 from a matrix 4 wide
    // gives the four cells of row 0.
    uint32_t count = uint32_t{columns} * rows;
    if (count > all) count = all;
    std::memcpy(buffer, cells_, count);
    return count;
}

void GDitherMatrix::startRow(uint16_t column, uint16_t row) {
    cursorRow_ = row;
    cursorColumn_ = column;
}

uint8_t GDitherMatrix::nextCell() {
    const uint8_t cell = value(cursorRow_, cursorColumn_);
    // In a matrix 4 wide, column 3 goes back to 0. A cursor started beyond the width answers 0
    // once and then also goes on at column 0.
    if (width_ > 0) cursorColumn_ = static_cast<uint16_t>(cursorColumn_ + 1 >= width_ ? 0 : cursorColumn_ + 1);
    return cell;
}

uint32_t GDitherMatrix::copyRow(uint8_t* buffer, uint32_t size, uint16_t column, uint16_t row) const {
    if (!buffer || !hasCells() || column >= width_ || row >= height_) return 0;
    const uint32_t w = static_cast<uint32_t>(width_);
    const uint8_t* line = cells_ + std::size_t{row} * w;
    uint32_t written = 0;
    // With a width of 4 and column 3 the order is 3, 0, 1, 2; a size above the width still gives
    // one turn only.
    for (uint32_t k = 0; k < w && written < size; ++k) buffer[written++] = line[(column + k) % w];
    return written;
}

QV_DEFINE_STORED_FIELDS(GDitherMatrix, GObject)

void GDitherMatrix::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kDitherMatrixVersion);
    out.i16(width_);
    out.i16(height_);
    if (hasCells()) out.bytes(cells_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    out.u16(resolutionX_);
    out.u32(flags_);
    out.u16(resolutionY_);
    out.i16(bitsPerPixel_);
    out.i16(selectorB_);
    out.i16(selectorC_);
}

void GDitherMatrix::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version == 0) return;
    int16_t width = 0;
    int16_t height = 0;
    if (!in.i16(width) || !in.i16(height)) return;
    if (width < 0 || height < 0) {
        setCells(0, 0, nullptr);
        in.markFailed();
        return;
    }
    const uint64_t count = uint64_t{static_cast<uint16_t>(width)} * static_cast<uint16_t>(height);
    // The count is checked against what the reader can still hold before anything is allocated, so
    // a damaged size cannot ask for a huge buffer.
    if (count && !in.canHold(count)) {
        setCells(0, 0, nullptr);
        in.markFailed();
        return;
    }
    if (!setCells(width, height, nullptr)) {
        in.markFailed();
        return;
    }
    if (count && !in.bytes(cells_, static_cast<std::size_t>(count))) {
        setCells(0, 0, nullptr);
        return;
    }
    uint16_t resolutionX = 0;
    if (!in.u16(resolutionX)) return;
    resolutionX_ = resolutionX;
    resolutionY_ = resolutionX;
    // An older record leaves the flags, or the fields after them, as they were before the read.
    if (version < 2) return;
    uint32_t flags = 0;
    if (!in.u32(flags)) return;
    flags_ = flags;
    if (version < 3) return;
    uint16_t resolutionY = 0;
    int16_t bits = 0;
    int16_t selectorB = 0;
    int16_t selectorC = 0;
    // Read into locals first, so a record that breaks off here assigns none of these four values.
    if (!in.u16(resolutionY) || !in.i16(bits) || !in.i16(selectorB) || !in.i16(selectorC)) return;
    resolutionY_ = resolutionY;
    bitsPerPixel_ = bits;
    selectorB_ = selectorB;
    selectorC_ = selectorC;
}

namespace {
// Equal, or 0 on either side.
template <class T>
bool selects(T wanted, T offered) {
    return wanted == 0 || offered == 0 || wanted == offered;
}
}  // namespace

GDitherMatrix* findDitherMatrix(GObject* list, uint16_t resolutionX, uint16_t resolutionY, uint8_t bitsPerPixel,
                                uint8_t selectorB, int16_t selectorC, int32_t position, int32_t* foundAt) {
    auto* persistent = dynamic_cast<MPersistentComposite*>(list);
    auto* attributes = persistent ? nullptr : dynamic_cast<GAttributeComposite*>(list);
    if (!persistent && !attributes) return nullptr;
    const uint32_t count = list->entries();
    const uint32_t first = position < 0 ? 0 : static_cast<uint32_t>(position) + 1;
    for (uint32_t i = first; i < count; ++i) {
        auto* m = dynamic_cast<GDitherMatrix*>(persistent ? persistent->at(i) : attributes->at(i));
        if (!m) continue;
        if (m->resolutionX() != resolutionX || m->resolutionY() != resolutionY) continue;
        // A request for 8 bits takes a matrix of 8 or 0 and passes over one of 1. The first match
        // wins, so a matrix with zeros hides a closer one later in the list.
        if (!selects(bitsPerPixel, m->bitsPerPixel()) || !selects(selectorB, m->selectorB()) ||
            !selects(selectorC, m->selectorC())) {
            continue;
        }
        if (foundAt) *foundAt = static_cast<int32_t>(i);
        return m;
    }
    return nullptr;
}

namespace graphics {

bool orderedDitherThresholds(uint32_t side, uint8_t* cells) {
    if (!cells || (side != 2 && side != 4 && side != 8 && side != kMaxOrderedDitherSide)) return false;
    uint32_t order[kMaxOrderedDitherSide * kMaxOrderedDitherSide] = {};
    uint32_t next[kMaxOrderedDitherSide * kMaxOrderedDitherSide] = {};
    // Rows keep a stride of `side` even while the square is smaller. For side 4 the first pass
    // makes the rows 0 2 and 3 1, and the second turns the top row into 0 8 2 10.
    for (uint32_t part = 1; part < side; part *= 2) {
        // Each quarter of the doubled square takes the smaller one's order,
        // interleaved: 0 top left, 2 top right, 3 bottom left, 1 bottom right.
        static const uint32_t kQuarter[2][2] = {{0, 2}, {3, 1}};
        for (uint32_t y = 0; y < 2 * part; ++y)
            for (uint32_t x = 0; x < 2 * part; ++x)
                next[y * side + x] = 4 * order[(y % part) * side + x % part] + kQuarter[y / part][x / part];
        std::memcpy(order, next, sizeof order);
    }
    // For side 2 the order 0, 2, 3, 1 gives the thresholds 32, 160, 224, 96.
    for (uint32_t i = 0; i < side * side; ++i) cells[i] = static_cast<uint8_t>((2 * order[i] + 1) * 128 / (side * side));
    return true;
}

namespace {
const framework::GClassRegistration kDitherMatrixClasses[] = {
    {classid::GDitherMatrix, "GDitherMatrix", &GDitherMatrix::createInstance},
};
framework::GClassGroup g_ditherMatrixClasses(kDitherMatrixClasses);
}  // namespace

bool registerDitherMatrixClasses() { return g_ditherMatrixClasses.registerClasses(&framework::unregisterGroup<g_ditherMatrixClasses>); }

}  // namespace graphics
