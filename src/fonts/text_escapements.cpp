/*
 * Splits the advances of a text run into an x and a y array, and edits, compares and stores them.
 * The angle constructor either keeps the array it is given as one component or adds a second one.
 * Reads go through valueAt, which turns a missing or short array into zeros; changes to shared
 * values call makePrivate first. The object owns both arrays, and dropArrays frees them on
 * destruction, after a failed copy and before newly read arrays move in.
 */
#include "fonts/text_escapements.h"

#include "fonts/shared_array.h"
#include "framework/angle.h"
#include "framework/fields.h"

namespace {

constexpr uint32_t kEscapementsVersion = 1;
constexpr uint32_t kAdvanceBytes = 2;

// The bound is the array's own count, which can differ from count_ because one constructor takes
// both as given.
int16_t valueAt(const GSharedArray* array, uint32_t i) {
    if (!array || i >= array->count()) return 0;
    return static_cast<const int16_t*>(array->data())[i];
}

const int16_t* valuesOf(const GSharedArray* array) {
    return array && array->count() ? static_cast<const int16_t*>(array->data()) : nullptr;
}

// Two handles on one array are equal without a look at the values. A missing array equals only
// another missing one, not an array of zeros.
bool sameValues(const GSharedArray* a, const GSharedArray* b) {
    if (a == b) return true;
    if (!a || !b || a->count() != b->count()) return false;
    for (uint32_t i = 0; i < a->count(); ++i) {
        if (valueAt(a, i) != valueAt(b, i)) return false;
    }
    return true;
}

// Equality made of two orderings: 90 matches 90, while 90.5 matches nothing here and takes the
// general path of the angle constructor.
bool exactly(GReal a, int32_t degrees) {
    const GReal b(degrees);
    return a <= b && a >= b;
}

// The values may be shared with other records, so they are made private before the change. On
// failure the array is left for the caller to delete.
bool negate(GSharedArray* array) {
    if (!array->makePrivate(kAdvanceBytes)) return false;
    auto* v = static_cast<int16_t*>(array->data());
    for (uint32_t i = 0; i < array->count(); ++i) v[i] = static_cast<int16_t>(-v[i]);
    return true;
}

}  // namespace

QV_DEFINE_PERSISTENT(GTextEscapements, GObject, classid::GTextEscapements)
QV_DEFINE_STORED_FIELDS(GTextEscapements, GObject)

GTextEscapements::GTextEscapements(GSharedArray* xAdvances, GSharedArray* yAdvances, uint16_t count)
    : xAdvances_(xAdvances), yAdvances_(yAdvances), count_(count) {}

GTextEscapements::GTextEscapements(GSharedArray* advances, GReal angle) {
    if (!advances) return;
    // count_ has 16 bits, so a run of 70000 advances is held as 65535.
    const uint32_t n = advances->count() < 0xFFFF ? advances->count() : 0xFFFF;
    count_ = static_cast<uint16_t>(n);
    if (exactly(angle, 0)) {
        xAdvances_ = advances;
        return;
    }
    if (exactly(angle, 270)) {
        yAdvances_ = advances;
        return;
    }
    if (exactly(angle, 90) || exactly(angle, 180)) {
        if (!negate(advances)) {
            delete advances;
            count_ = 0;
            return;
        }
        (exactly(angle, 90) ? yAdvances_ : xAdvances_) = advances;
        return;
    }
    // Both components need memory of their own here. If either step fails, both arrays go, since
    // this constructor owns the one it was given.
    GSharedArray* ys = GSharedArray::allocate(n, kAdvanceBytes);
    if (!ys || !advances->makePrivate(kAdvanceBytes)) {
        delete ys;
        delete advances;
        count_ = 0;
        return;
    }
    xAdvances_ = advances;
    yAdvances_ = ys;
    const GAngle direction(angle);
    const GReal c = direction.cos();
    const GReal s = direction.sin();
    const GReal half(0.5f);
    auto* x = static_cast<int16_t*>(xAdvances_->data());
    auto* y = static_cast<int16_t*>(yAdvances_->data());
    GReal sum;
    int32_t lastX = 0;
    int32_t lastY = 0;
    // Rounding the running sum keeps the error from growing. Advances 5 and 5 at 45 degrees reach
    // 3.54 and 7.07, rounded 4 and 7, so x becomes 4 and 3; rounding each alone would give 4 and
    // 4. x is rewritten in place, so its old value is added to the sum first.
    for (uint32_t i = 0; i < n; ++i) {
        sum += GReal(static_cast<int32_t>(x[i]));
        const int32_t px = (c * sum + half).toLong();
        const int32_t py = -(s * sum + half).toLong();
        x[i] = static_cast<int16_t>(px - lastX);
        y[i] = static_cast<int16_t>(py - lastY);
        lastX = px;
        lastY = py;
    }
}

GTextEscapements::GTextEscapements(const GTextEscapements& other) : GObject(other), count_(other.count_) {
    if (other.xAdvances_) xAdvances_ = GSharedArray::copyOf(*other.xAdvances_, other.xAdvances_->count(), kAdvanceBytes);
    if (other.yAdvances_) yAdvances_ = GSharedArray::copyOf(*other.yAdvances_, other.yAdvances_->count(), kAdvanceBytes);
    // Without memory for a copy the list is empty rather than different.
    if ((other.xAdvances_ && !xAdvances_) || (other.yAdvances_ && !yAdvances_)) {
        dropArrays();
        count_ = 0;
    }
}

GTextEscapements::~GTextEscapements() { dropArrays(); }

// The pointers are cleared because the object lives on after two of the calls and the destructor
// deletes them again.
void GTextEscapements::dropArrays() {
    delete xAdvances_;
    delete yAdvances_;
    xAdvances_ = nullptr;
    yAdvances_ = nullptr;
}

int16_t GTextEscapements::xAdvance(uint32_t i) const { return valueAt(xAdvances_, i); }
int16_t GTextEscapements::yAdvance(uint32_t i) const { return valueAt(yAdvances_, i); }
const int16_t* GTextEscapements::xAdvances() const { return valuesOf(xAdvances_); }
const int16_t* GTextEscapements::yAdvances() const { return valuesOf(yAdvances_); }

// The array is made private before the index is checked, so an index outside it still succeeds and
// stores nothing.
bool GTextEscapements::setAdvance(GSharedArray*& array, uint32_t i, int16_t value) {
    if (!array) {
        if (!value) return true;
        array = GSharedArray::allocate(count_, kAdvanceBytes);
        if (!array) return false;
    } else if (!array->makePrivate(kAdvanceBytes)) {
        return false;
    }
    if (i < array->count()) static_cast<int16_t*>(array->data())[i] = value;
    return true;
}

bool GTextEscapements::setXAdvance(uint32_t i, int16_t value) { return setAdvance(xAdvances_, i, value); }
bool GTextEscapements::setYAdvance(uint32_t i, int16_t value) { return setAdvance(yAdvances_, i, value); }

bool GTextEscapements::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GObject::equals(other)) return false;
    const auto& o = static_cast<const GTextEscapements&>(other);
    return count_ == o.count_ && sameValues(xAdvances_, o.xAdvances_) && sameValues(yAdvances_, o.yAdvances_);
}

// Writes exactly count_ values for a present array, padding a short one with zeros through
// valueAt, because readOwnFields expects that many.
void GTextEscapements::writeOwnFields(GFieldWriter& out) const {
    out.version(kEscapementsVersion);
    out.u16(count_);
    for (const GSharedArray* array : {xAdvances_, yAdvances_}) {
        out.i32(array ? 1 : 0);
        if (!array) continue;
        for (uint32_t i = 0; i < count_; ++i) out.i16(valueAt(array, i));
    }
}

// Everything is read into locals first, so a version mismatch or a failed read leaves the object
// as it was.
void GTextEscapements::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kEscapementsVersion) return;
    uint16_t count = 0;
    if (!in.u16(count)) return;
    GSharedArray* arrays[2] = {nullptr, nullptr};
    bool ok = true;
    for (GSharedArray*& array : arrays) {
        int32_t present = 0;
        ok = in.i32(present);
        if (!ok) break;
        if (present == 0) continue;
        // A flag other than 0 or 1, or values that cannot all be in what
        // is left, is damage.
        if (present != 1 || !in.canHold(count)) {
            in.markFailed();
            ok = false;
            break;
        }
        array = GSharedArray::allocate(count, kAdvanceBytes);
        if (!array) {
            in.markFailed();
            ok = false;
            break;
        }
        auto* v = static_cast<int16_t*>(array->data());
        for (uint32_t i = 0; ok && i < count; ++i) ok = in.i16(v[i]);
        if (!ok) break;
    }
    // The first array may be complete when the second fails, so both are deleted.
    if (!ok) {
        delete arrays[0];
        delete arrays[1];
        return;
    }
    dropArrays();
    xAdvances_ = arrays[0];
    yAdvances_ = arrays[1];
    count_ = count;
}
