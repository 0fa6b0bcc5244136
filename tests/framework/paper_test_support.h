// Shared by the tests of the paper-handling classes (media, media pool,
// custom sizes, form-to-tray database, margin pool): a round trip on every
// carrier, the damaged-input sweeps and a peripheral that records media.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/media.h"
#include "settings_test_support.h"

namespace papertest {

using settingstest::Bytes;
using settingstest::Carrier;
using settingstest::carrierName;
using settingstest::kCarriers;
using settingstest::StreamBench;

// Saves the object on every carrier, restores it and checks that the copy
// is of the same class and equal to it.
template <class T>
void expectRoundTrip(const T& object) {
    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<T> back(bench.roundTrip<T>(c, &object));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->isA(), object.isA());
        EXPECT_TRUE(back->equals(object));
        EXPECT_EQ(back->serialNumber(), object.serialNumber());
    }
}

// Every prefix of a saved record fails to restore, and overwriting any byte
// with a few telling values never hands on an object of another class.
inline void expectDamageFailsCleanly(const RWCollectable& object) {
    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = bench.save(c, &object);
        qvtest::expectEveryPrefixFails(bench, c, bytes);
        if (c == Carrier::file) continue;
        qvtest::forEachDamagedRestore(bench, c, bytes, {0x00, 0xFF, 0x7F, 0x40, 0x3A}, [](RWCollectable& back) {
            EXPECT_NE(dynamic_cast<GObject*>(&back), nullptr);
        });
    }
}

// Records the media that reach onMedia and answers a scripted status.
class MediaPeripheral : public settingstest::RecordingPeripheral {
public:
    std::vector<const GMedia*> media;
    uint16_t mediaStatus = 0;
    uint16_t onMedia(GMedia& m) override {
        media.push_back(&m);
        return mediaStatus;
    }
};

// Little-endian file bytes.
using qvtest::putLE;
using qvtest::putString;
// The enableable part on the file carrier: root version, id, serial, then
// version and enabled flag.
inline void putEnableablePart(Bytes& out, uint32_t id, uint32_t serial, int32_t enabled = 1) {
    putLE(out, 1, 4);
    putLE(out, id, 4);
    putLE(out, serial, 4);
    putLE(out, 1, 4);
    putLE(out, static_cast<uint32_t>(enabled), 4);
}

}  // namespace papertest
