// Fuzz target: the driver's private settings in a printer's DEVMODE, as the
// host reads and rewrites them for a job's own settings (order,
// temperature). With a first byte of 0 the rest is the settings text, put
// compressed into a stored DEVMODE's private part as the driver keeps it;
// otherwise the bytes are the whole DEVMODE. Each input is read, a present
// and an absent setting are written, and the result is read again; then a
// booklet's paper is made to follow the document's.
#include "fuzz_target.h"

#include "job_devmode.h"
#include "runtime/byte_order.h"

#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

// The private part's layout as the driver writes it (dmSize 220).
constexpr std::size_t kPrivateSize = 952;
constexpr std::size_t kBlobLength = 46, kBlobRoom = 48, kBlob = 50, kRoom = 902;

devmode::Bytes devModeAround(const uint8_t* text, std::size_t size) {
    devmode::Bytes b(devmode::kPublicSize + kPrivateSize, 0);
    b[devmode::kSize] = static_cast<uint8_t>(devmode::kPublicSize);
    runtime::putLittleEndian16(b.data() + devmode::kDriverExtra, static_cast<uint32_t>(kPrivateSize));
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(size)) + 1);
    uLongf length = static_cast<uLongf>(packed.size());
    if (compress(packed.data(), &length, text, static_cast<uLong>(size)) != Z_OK || length > kRoom) return b;
    uint8_t* p = b.data() + devmode::kPublicSize;
    runtime::putLittleEndian16(p + kBlobLength, static_cast<uint32_t>(length));
    runtime::putLittleEndian16(p + kBlobRoom, static_cast<uint32_t>(kRoom));
    std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length), p + kBlob);
    return b;
}

}  // namespace

QV_FUZZ_TARGET(devmode_settings) {
    if (size == 0) return 0;
    devmode::Bytes dm = data[0] == 0 ? devModeAround(data + 1, size - 1) : devmode::Bytes(data, data + size);
    // The check of a printer's stored DEVMODE against its driver's name.
    (void)devmode::checkDevMode(dm, "QV Printer Driver");
    (void)devmode::checkDevMode(dm, std::string(40, 'x'));
    int16_t value = 0;
    (void)devmode::driverSetting(dm, 710, value);
    std::string why;
    const std::size_t before = dm.size();
    for (uint32_t id : {710u, 907u, 4242u}) {
        if (devmode::setDriverSetting(dm, id, 1, why) && (!devmode::driverSetting(dm, id, value) || value != 1))
            __builtin_trap();  // a setting written is read back
        if (dm.size() != before) __builtin_trap();  // the DEVMODE keeps its size
    }
    // A booklet's paper following the document's, as the DEVMODE stands
    // and with the booklet on and A4 asked: once it answers that the change
    // went in, a booklet that reads as on has A4's paper id.
    (void)devmode::followDocumentPaper(dm, why);
    if (dm.size() != before) __builtin_trap();
    if (dm.size() >= devmode::kPublicSize) {
        std::optional<job::Duplex> duplex;
        (void)devmode::setDriverSetting(dm, 279, 1, why);
        (void)devmode::applySetting(dm, job::Paper{"A4", 9}, duplex);
        int16_t booklet = 0;
        if (devmode::followDocumentPaper(dm, why) && devmode::driverSetting(dm, 279, booklet) && booklet != 0 &&
            (!devmode::driverSetting(dm, 280, value) || value != 23))
            __builtin_trap();
        if (dm.size() != before) __builtin_trap();
    }
    return 0;
}
