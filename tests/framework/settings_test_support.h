// Shared by the tests of the composites, associations, value objects and
// settings attributes: saving and restoring on the three carriers, a leaf
// that counts its destructions, a peripheral that records what reaches its
// handlers, and a watch on the class library's error reports.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "engine/testing.h"
#include "framework/enum_attribute.h"
#include "framework/object.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "pipeline/peripheral.h"
#include "support/carriers.h"
#include "support/heap_balance.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>

namespace settingstest {

using qvtest::Bytes;
using qvtest::Carrier;
using qvtest::carrierName;
using qvtest::kCarriers;
// Saves and restores object records on a carrier.
using StreamBench = qvtest::CarrierBench;

// A leaf that is not enableable and counts its destructions.
inline constexpr RWCollectableId kTrackedId = 0x5C01;
inline int g_trackedDestroyed = 0;

class Tracked : public GObject {
public:
    Tracked() = default;
    explicit Tracked(const uint32_t& id) : GObject(id) {}
    ~Tracked() override { ++g_trackedDestroyed; }
    GObject* newSpecies() const override { return new Tracked; }
    GObject* copy() const override { return new Tracked(*this); }
    RWCollectableId isA() const override { return kTrackedId; }
    bool isKindOf(RWCollectableId classId) const override {
        return classId == kTrackedId || GObject::isKindOf(classId);
    }
    static RWCollectable* create() { return new Tracked; }
};

// Records every handler call (class id and object id) and answers the
// status scripted for the object's id (0 otherwise).
class RecordingPeripheral : public GPeripheral {
public:
    struct Call {
        RWCollectableId classId;
        uint32_t id;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::map<uint32_t, uint16_t> statusById;

    uint16_t onValueAttribute(GValueAttribute& a) override { return record(a); }
    uint16_t onStringAttribute(GStringAttribute& a) override { return record(a); }
    uint16_t onEnumAttribute(GEnumAttribute& a) override { return record(a); }
    uint16_t onRangeAttribute(GRangeAttribute& a) override { return record(a); }

private:
    uint16_t record(const GObject& o) {
        calls.push_back({o.isA(), o.id()});
        auto it = statusById.find(o.id());
        return it == statusById.end() ? 0 : it->second;
    }
};

// Collects the class library's error reports while it lives.
class ReportWatch {
public:
    ReportWatch() : previous_(rwSetErrorObserver(&ReportWatch::observe)) { reports().clear(); }
    ~ReportWatch() { rwSetErrorObserver(previous_); }
    ReportWatch(const ReportWatch&) = delete;
    ReportWatch& operator=(const ReportWatch&) = delete;
    bool saw(RWErrorKind kind) const {
        for (const auto& r : reports())
            if (r.first == kind) return true;
        return false;
    }
    std::size_t count() const { return reports().size(); }

private:
    static std::vector<std::pair<RWErrorKind, std::string>>& reports() {
        static std::vector<std::pair<RWErrorKind, std::string>> list;
        return list;
    }
    static void observe(RWErrorKind kind, const char* text) { reports().emplace_back(kind, text); }
    RWErrorObserver previous_;
};

// Checks that a test gives back every driver-heap block it took and
// registers the tracked leaf for restores.
class SettingsTest : public qvtest::HeapBalanceTest {
protected:
    void SetUp() override {
        g_trackedDestroyed = 0;
        RWClassFactory::addClass(&Tracked::create, kTrackedId, "SettingsTestTracked");
        qvtest::HeapBalanceTest::SetUp();
    }
    void TearDown() override {
        RWClassFactory::removeClass("SettingsTestTracked");
        qvtest::HeapBalanceTest::TearDown();
    }
};

// Little-endian pieces for hand-made file records.
using qvtest::putLE;

}  // namespace settingstest
