// Shared by the tests of the composites, associations, value objects and
// settings attributes: saving and restoring on the three carriers, a leaf
// that counts its destructions, a peripheral that records what reaches its
// handlers, and a watch on the class library's error reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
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

#include <gtest/gtest.h>

namespace settingstest {

using Bytes = std::vector<uint8_t>;

enum class Carrier { file, binary, portable };
inline constexpr Carrier kCarriers[] = {Carrier::file, Carrier::binary, Carrier::portable};
inline const char* carrierName(Carrier c) {
    return c == Carrier::file ? "file" : c == Carrier::binary ? "binary" : "portable";
}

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

// Saves and restores object records on a carrier.
class StreamBench {
public:
    StreamBench() {
        static int benches = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("qv_settings_" + std::to_string(::getpid()) + "_" + std::to_string(++benches));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "objects.bin").string();
    }
    ~StreamBench() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    StreamBench(const StreamBench&) = delete;
    StreamBench& operator=(const StreamBench&) = delete;

    // The bytes of one top-level save of the object.
    Bytes save(Carrier c, const RWCollectable* object) {
        if (c == Carrier::file) {
            {
                RWFile f(path_.c_str(), "wb");
                recursiveSaveOn(f, object);
            }
            std::ifstream in(path_, std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(in), {});
        }
        RWMemorySink sink;
        if (c == Carrier::binary) {
            RWbostream s(sink);
            recursiveSaveOn(s, object);
            EXPECT_TRUE(s.good());
        } else {
            RWpostream s(sink);
            recursiveSaveOn(s, object);
            EXPECT_TRUE(s.good());
        }
        return sink.bytes();
    }

    // One top-level restore; the caller owns the result. `good` tells
    // whether the carrier was still good afterwards.
    RWCollectable* restore(Carrier c, const Bytes& bytes, bool* good = nullptr) {
        RWCollectable* result = nullptr;
        if (c == Carrier::file) {
            {
                std::ofstream out(path_, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            RWFile f(path_.c_str(), "rb");
            result = recursiveRestoreFrom(f);
            if (good) *good = !f.Error();
        } else if (c == Carrier::binary) {
            RWbistream s(bytes.data(), bytes.size());
            result = recursiveRestoreFrom(s);
            if (good) *good = s.good();
        } else {
            RWpistream s(bytes.data(), bytes.size());
            result = recursiveRestoreFrom(s);
            if (good) *good = s.good();
        }
        return result;
    }

    template <class T>
    T* roundTrip(Carrier c, const RWCollectable* object) {
        RWCollectable* back = restore(c, save(c, object));
        auto* typed = dynamic_cast<T*>(back);
        if (back && !typed) delete back;
        return typed;
    }

    // The bytes saveGuts writes to a file for the object alone (no record).
    Bytes gutsOnFile(const RWCollectable& object) {
        {
            RWFile f(path_.c_str(), "wb");
            object.saveGuts(f);
        }
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path dir_;
    std::string path_;
};

// Checks that a test gives back every driver-heap block it took and
// registers the tracked leaf for restores.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trackedDestroyed = 0;
        RWClassFactory::addClass(&Tracked::create, kTrackedId, "SettingsTestTracked");
        liveAtStart_ = QVEng_LiveAllocations();
    }
    void TearDown() override {
        RWClassFactory::removeClass("SettingsTestTracked");
        EXPECT_EQ(QVEng_LiveAllocations(), liveAtStart_) << "driver heap blocks leaked";
    }

private:
    int64_t liveAtStart_ = 0;
};

// Little-endian pieces for hand-made file records.
inline void putLE(Bytes& out, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace settingstest
