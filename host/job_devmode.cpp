#include "job_devmode.h"

#include <algorithm>
#include <optional>
#include <variant>

namespace devmode {

namespace {

constexpr DWORD kPrinterInfoLevel = 2;
constexpr DWORD kLargestPrinterInfo = 1024 * 1024;

uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void put16(Bytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32(const Bytes& b, std::size_t at) { return get16(b, at) | (static_cast<uint32_t>(get16(b, at + 2)) << 16); }
void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void setField(Bytes& b, std::size_t at, int16_t value, uint32_t bit) {
    put16(b, at, static_cast<uint16_t>(value));
    put32(b, kFields, get32(b, kFields) | bit);
}

Bytes publicDevMode(const std::u16string& deviceName) {
    Bytes b(kPublicSize, 0);
    put16(b, kSpecVersion, kSpecVersionValue);
    put16(b, kSize, static_cast<uint16_t>(kPublicSize));
    setDeviceName(b, deviceName);
    return b;
}

int16_t duplexValue(job::Duplex duplex, bool landscape) {
    switch (duplex) {
    case job::Duplex::Long: return landscape ? kDuplexHorizontal : kDuplexVertical;
    case job::Duplex::Short: return landscape ? kDuplexVertical : kDuplexHorizontal;
    default: return kSimplex;
    }
}

}  // namespace

void setDeviceName(Bytes& b, const std::u16string& name) {
    if (b.size() < kDeviceName + kNameChars * 2) return;
    std::fill(b.begin() + kDeviceName, b.begin() + kDeviceName + kNameChars * 2, 0);
    const std::size_t n = std::min(name.size(), kNameChars - 1);
    for (std::size_t i = 0; i < n; ++i) put16(b, kDeviceName + 2 * i, static_cast<uint16_t>(name[i]));
}

Bytes printerDevMode(HANDLE printer, const std::u16string& deviceName) {
    DWORD needed = 0;
    EngGetPrinter(printer, kPrinterInfoLevel, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W) || needed > kLargestPrinterInfo) return publicDevMode(deviceName);
    std::vector<uint64_t> buffer((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    auto* start = reinterpret_cast<BYTE*>(buffer.data());
    if (!EngGetPrinter(printer, kPrinterInfoLevel, start, needed, &needed)) return publicDevMode(deviceName);
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    const auto* dm = reinterpret_cast<const uint8_t*>(info->pDevMode);
    if (!dm || dm < start || dm >= start + needed) return publicDevMode(deviceName);
    const std::size_t available = static_cast<std::size_t>(start + needed - dm);
    if (available < kPublicSize) return publicDevMode(deviceName);
    Bytes stored(dm, dm + available);
    const std::size_t stated = std::size_t{get16(stored, kSize)} + get16(stored, kDriverExtra);
    if (get16(stored, kSize) < kPublicSize || stated > available || stated > kLargest) return publicDevMode(deviceName);
    stored.resize(stated);
    return stored;
}

bool applySetting(Bytes& b, const job::Body& setting, std::optional<job::Duplex>& duplex) {
    if (b.size() < kPublicSize) return false;
    const bool landscape = (get32(b, kFields) & kFieldOrientation) && get16(b, kOrientation) == kLandscape;
    if (const auto* paper = std::get_if<job::Paper>(&setting)) {
        setField(b, kPaperSize, paper->form, kFieldPaperSize);
    } else if (const auto* o = std::get_if<job::SetOrientation>(&setting)) {
        const bool turned = o->value == job::Orientation::Landscape;
        setField(b, kOrientation, turned ? kLandscape : kPortrait, kFieldOrientation);
        // The binding edge the job asked for stays with the sheet.
        if (duplex) setField(b, kDuplex, duplexValue(*duplex, turned), kFieldDuplex);
    } else if (const auto* c = std::get_if<job::Copies>(&setting)) {
        setField(b, kCopies, static_cast<int16_t>(c->count), kFieldCopies);
    } else if (const auto* d = std::get_if<job::SetDuplex>(&setting)) {
        duplex = d->value;
        setField(b, kDuplex, duplexValue(d->value, landscape), kFieldDuplex);
    } else if (const auto* r = std::get_if<job::Resolution>(&setting)) {
        setField(b, kPrintQuality, static_cast<int16_t>(r->dpi), kFieldPrintQuality);
        setField(b, kYResolution, static_cast<int16_t>(r->dpi), kFieldYResolution);
    } else {
        return false;
    }
    return true;
}

void setQuality(Bytes& b, int16_t quality) {
    if (b.size() < kPublicSize) return;
    setField(b, kPrintQuality, quality, kFieldPrintQuality);
    put32(b, kFields, get32(b, kFields) & ~kFieldYResolution);
}

}  // namespace devmode
