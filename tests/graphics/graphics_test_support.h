// What the graphics and pipeline tests share: storing and restoring objects
// on the three carriers, a heap-balance fixture, and small test classes (a
// graphics attribute of any class and family, a transform, graphics that
// reach the handlers without a class of their own, a font).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "engine/testing.h"
#include "framework/graphic_attribute.h"
#include "framework/stored_values.h"
#include "graphics/font.h"
#include "graphics/graphic.h"
#include "pipeline/peripheral.h"
#include "support/carriers.h"
#include "support/heap_balance.h"

#include <gtest/gtest.h>

namespace graphicstest {

using qvtest::Bytes;
using qvtest::Carrier;
using qvtest::carrierName;
using qvtest::HeapBalanceTest;
using qvtest::kCarriers;

// The object's record on the carrier.
inline Bytes storeObject(Carrier c, const RWCollectable* object) { return qvtest::CarrierBench().save(c, object); }

// A record read back: a new object the caller owns, or null.
inline RWCollectable* restoreObject(Carrier c, const Bytes& bytes) {
    return qvtest::CarrierBench().restore(c, bytes);
}

// Stores and restores; the result (of the same class, or null) is held by
// the handle answered.
inline GObjectPtr roundTrip(Carrier c, const GObject& object) {
    return GObjectPtr(qvtest::CarrierBench().roundTrip<GObject>(c, &object));
}

// A peripheral that wants to hear of the test attributes and graphics,
// which have no typed handler of their own.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual uint16_t record(const std::string& event) = 0;
};

inline uint16_t recordOn(GPeripheral& peripheral, const std::string& event) {
    auto* recorder = dynamic_cast<Recorder*>(&peripheral);
    return recorder ? recorder->record(event) : 0;
}

// A graphics attribute of any class id and type code, with a value; equal
// when class, id and value are. Counts its destructions.
inline int g_attributesDestroyed = 0;

class TestAttribute : public GGraphicAttribute {
public:
    TestAttribute(RWCollectableId classId, RWCollectableId family, int32_t value, uint32_t id = 0)
        : GGraphicAttribute(id), classId_(classId), family_(family), value_(value) {}
    TestAttribute(const TestAttribute& other) = default;
    ~TestAttribute() override { ++g_attributesDestroyed; }
    GObject* copy() const override { return new TestAttribute(*this); }
    GObject* newSpecies() const override { return new TestAttribute(classId_, family_, 0); }
    RWCollectableId isA() const override { return classId_; }
    RWCollectableId typeCode() const override { return family_; }
    bool equals(const GObject& other) const override {
        const auto* a = dynamic_cast<const TestAttribute*>(&other);
        return a && a->classId_ == classId_ && a->id() == id() && a->value_ == value_;
    }
    uint16_t accept(GPeripheral& peripheral) override {
        return recordOn(peripheral, "attr" + std::to_string(classId_) + ":" + std::to_string(value_));
    }
    int32_t value() const { return value_; }

private:
    RWCollectableId classId_;
    RWCollectableId family_;
    int32_t value_;
};

// A transform stand-in: class and type code 103.
class TestTransform : public GEnableable {
public:
    explicit TestTransform(int32_t value, uint32_t id = 0) : GEnableable(id), value_(value) {}
    GObject* copy() const override { return new TestTransform(*this); }
    RWCollectableId isA() const override { return classid::GTransformAttribute; }
    bool equals(const GObject& other) const override {
        const auto* t = dynamic_cast<const TestTransform*>(&other);
        return t && t->id() == id() && t->value_ == value_;
    }
    uint16_t accept(GPeripheral& peripheral) override {
        return recordOn(peripheral, "transform:" + std::to_string(value_));
    }

private:
    int32_t value_;
};

// Graphics that reach the handlers that take any graphic.
enum class GraphicKind : uint16_t { arc, chord, pie, roundRectangle, scanLine, startScanLines, endScanLines };
inline constexpr RWCollectableId kTestGraphicId = 0x5C10;

class TestGraphic : public GGraphic {
public:
    TestGraphic() = default;
    TestGraphic(GraphicKind kind, GGraphicBundle* bundle) : GGraphic(bundle), kind_(kind) {}
    TestGraphic(const TestGraphic& other) = default;
    GObject* newSpecies() const override { return new TestGraphic; }
    GObject* copy() const override { return new TestGraphic(*this); }
    RWCollectableId isA() const override { return kTestGraphicId; }
    bool equals(const GObject& other) const override {
        return other.isA() == isA() && GGraphic::equals(other) &&
               static_cast<const TestGraphic&>(other).kind_ == kind_;
    }
    uint16_t accept(GPeripheral& peripheral) override {
        switch (kind_) {
            case GraphicKind::arc: return peripheral.onArc(*this);
            case GraphicKind::chord: return peripheral.onChord(*this);
            case GraphicKind::pie: return peripheral.onPie(*this);
            case GraphicKind::roundRectangle: return peripheral.onRoundRectangle(*this);
            case GraphicKind::scanLine: return peripheral.onScanLine(*this);
            case GraphicKind::startScanLines: return peripheral.onStartScanLines(*this);
            case GraphicKind::endScanLines: return peripheral.onEndScanLines(*this);
        }
        return 0;
    }
    static RWCollectable* create() { return new TestGraphic; }

private:
    GraphicKind kind_ = GraphicKind::arc;
};

// A font with a type, a name and a record of the glyph requests it got.
inline constexpr RWCollectableId kTestFontId = 0x5C11;
inline int g_fontsDestroyed = 0;

class TestFont : public GFont {
public:
    TestFont() = default;
    TestFont(int32_t type, const char* name) : type_(type), name_(name) {}
    TestFont(const TestFont& other) = default;
    ~TestFont() override { ++g_fontsDestroyed; }
    GObject* newSpecies() const override { return new TestFont; }
    GObject* copy() const override { return new TestFont(*this); }
    RWCollectableId isA() const override { return kTestFontId; }
    bool equals(const GObject& other) const override {
        const auto* f = dynamic_cast<const TestFont*>(&other);
        return f && f->type_ == type_ && f->name_ == name_;
    }
    int32_t fontType() const override { return type_; }
    int ensureCharRangeGlyphs(int32_t mode, int32_t charSet) override {
        requests.push_back({mode, charSet});
        return 1;
    }
    uint32_t binaryStoreSize() const override {
        return GFont::binaryStoreSize() + 4 + static_cast<uint32_t>(name_.binaryStoreSize());
    }
    template <class Out>
    void save(Out& out) const {
        GFont::saveGuts(out);
        framework::stored::putI32(out, type_);
        framework::stored::putString(out, name_);
    }
    template <class In>
    void restore(In& in) {
        GFont::restoreGuts(in);
        framework::stored::getI32(in, type_);
        framework::stored::getString(in, name_);
    }
    void saveGuts(RWFile& f) const override { save(f); }
    void saveGuts(RWvostream& s) const override { save(s); }
    void restoreGuts(RWFile& f) override { restore(f); }
    void restoreGuts(RWvistream& s) override { restore(s); }
    static RWCollectable* create() { return new TestFont; }

    std::vector<std::pair<int32_t, int32_t>> requests;

private:
    int32_t type_ = 0;
    RWCString name_;
};

// Registers the test classes with the class factory while a test runs.
class TestClassScope {
public:
    TestClassScope() {
        RWClassFactory::addClass(&TestGraphic::create, kTestGraphicId, "TestGraphic");
        RWClassFactory::addClass(&TestFont::create, kTestFontId, "TestFont");
    }
    ~TestClassScope() {
        RWClassFactory::removeClass("TestGraphic");
        RWClassFactory::removeClass("TestFont");
    }
};

}  // namespace graphicstest
