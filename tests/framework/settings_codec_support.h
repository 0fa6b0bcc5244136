// Shared by the settings codec's tests and its fuzz entry: a byte builder
// for codec streams in either mode, printer data whose defaults are a small
// but complete settings tree (every record kind the reader checks, and the
// ids its rules name), and the codec's byte fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/vstream.h"
#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "framework/attribute_composite.h"
#include "framework/color_smart_attribute.h"
#include "framework/custom_media_size.h"
#include "framework/display_string_attribute.h"
#include "framework/enum_attribute.h"
#include "framework/form_to_tray_database.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/state.h"
#include "platform/os_factory.h"
#include "platform/platform_ids.h"
#include "platform/settings_codec.h"

namespace codectest {

using Bytes = std::vector<uint8_t>;

inline constexpr int kMode0 = GSettingsCodec::kCompactMode;
inline constexpr int kMode1 = GSettingsCodec::kFullMode;

// Codec bytes by hand: V and I are 16-bit in mode 0 and 32-bit in mode 1.
class B {
public:
    explicit B(int mode) : mode_(mode) {}
    B& u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    B& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    B& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    B& vi(uint32_t v) { return mode_ == kMode0 ? u16(static_cast<uint16_t>(v)) : u32(v); }
    B& raw(const Bytes& more) {
        b_.insert(b_.end(), more.begin(), more.end());
        return *this;
    }
    B& text(const std::string& t) {
        u32(static_cast<uint32_t>(t.size()));
        for (char c : t) u8(static_cast<uint8_t>(c));
        return *this;
    }
    B& signature() {
        for (int i = 0; i < platform::kCodecSignatureLength; ++i) u8(platform::kCodecSignatureByte);
        return *this;
    }
    // A container record around the children's bytes: tag, V = 1, I, L, children, 0.
    B& container(uint8_t tag, uint32_t id, const Bytes& children) {
        u8(tag).vi(1).vi(id).u16(static_cast<uint16_t>(children.size() + 4));
        return raw(children).u8(0);
    }
    B& value(uint32_t id, int16_t v) {
        if (v >= 0 && v <= 20) return u8(static_cast<uint8_t>(110 + v)).vi(id);
        return u8(3).vi(id).u16(static_cast<uint16_t>(v));
    }
    B& string(uint32_t id, const std::string& t) {
        u8(7).vi(id).u16(static_cast<uint16_t>(t.size() + 1));
        for (char c : t) u8(static_cast<uint8_t>(c));
        return u8(0);
    }
    const Bytes& bytes() const { return b_; }
    operator Bytes() const { return b_; }
    int mode() const { return mode_; }

private:
    int mode_;
    Bytes b_;
};

// --- Ids of the test template -------------------------------------------------------------

inline constexpr uint32_t kRoot = platform::kSettingsRoot;
inline constexpr uint32_t kJob = driver::kJobGroup;
inline constexpr uint32_t kDevice = platform::kDeviceGroup;
inline constexpr uint32_t kProfiles = platform::kJobProfilesGroup;
inline constexpr uint32_t kPlugIns = platform::kModulesGroup;
inline constexpr uint32_t kFontGroup = 283;
inline constexpr uint32_t kJobProfiles = platform::kJobProfileList;
inline constexpr uint32_t kTextSettings = 380;
inline constexpr uint32_t kUserForms = platform::kUserForms;
inline constexpr uint32_t kUserFormSlot = 0x40000019;
inline constexpr uint32_t kAlwaysAccepted = 0x40000018;
inline constexpr uint32_t kMediaTypes = platform::kUserMediaTypes;
inline constexpr uint32_t kTextList = 314;
inline constexpr uint32_t kClosed = 63;
inline constexpr uint32_t kOpen = 1101;
inline constexpr uint32_t kDocument = driver::kDocumentGroup;
inline constexpr uint32_t kPaperEnum = 520;
inline constexpr uint32_t kCopies = 291;
inline constexpr uint32_t kTitle = 261;
inline constexpr uint32_t kScale = 300;
inline constexpr uint32_t kSmart = 227;
inline constexpr uint32_t kLabel = 600;
inline constexpr uint32_t kForms = 510;
inline constexpr uint32_t kBin = 248;

// A settings root with every kind the reader checks against.
inline GAttributeComposite* testDefaults() {
    auto* root = new GAttributeComposite(kRoot);
    auto* job = new GAttributeComposite(kJob);
    job->insert(new GValueAttribute(1, kCopies));
    job->insert(new GStringAttribute("", kTitle));
    job->insert(new GRangeAttribute(0, 10, 1, 5, kScale));
    job->insert(new GColorSmartAttribute(kSmart));
    job->insert(new GDisplayStringAttribute(kLabel, 7, "Tray", "Upper"));
    root->insert(job);
    auto* device = new GAttributeComposite(kDevice);
    device->insert(new GValueAttribute(1, 213));
    device->insert(new GStringAttribute("dev", 315));
    root->insert(device);
    auto* profiles = new GAttributeComposite(kProfiles);
    profiles->insert(new GValueAttribute(0, 940));
    profiles->insert(new GAttributeComposite(kJobProfiles));
    root->insert(profiles);
    root->insert(new GAttributeComposite(kPlugIns));
    auto* fonts = new GAttributeComposite(kFontGroup);
    fonts->insert(new GValueAttribute(3, 284));
    root->insert(fonts);
    auto* document = new GState(kDocument);
    document->insert(new GValueAttribute(0, 265));
    document->insert(new GValueAttribute(0, 253));
    root->insert(document);
    root->insert(new GAttributeComposite(kUserForms));
    root->insert(new GAttributeComposite(kMediaTypes));
    root->insert(new GAttributeComposite(kTextList));
    auto* closed = new GAttributeComposite(kClosed);
    closed->insert(new GValueAttribute(4, 64));
    root->insert(closed);
    auto* paper = new GEnumAttribute(kPaperEnum);
    paper->insert(new GValueAttribute(1, 1));
    paper->insert(new GValueAttribute(23, 2));
    root->insert(paper);
    auto* forms = new GFormToTrayDatabase(kForms);
    forms->assign(1, 1, 2);
    root->insert(forms);
    root->insert(new GValueAttribute(1, kBin));
    return root;
}

// Printer data whose default settings are testDefaults() (or nothing).
class TestPrinter : public GPrinterData {
public:
    explicit TestPrinter(std::function<GAttributeComposite*()> defaults = testDefaults)
        : defaults_(std::move(defaults)) {}
    GAttributeComposite* buildDefaultSettings() override { return defaults_ ? defaults_() : nullptr; }
    int builds = 0;

private:
    std::function<GAttributeComposite*()> defaults_;
};

// Writes with the codec into memory; the bytes, and the result in `result`.
inline Bytes encode(GSettingsCodec& codec, const GObject* object, int mode, int32_t* result = nullptr) {
    // A top record never exceeds its 16-bit length, so this always suffices.
    std::vector<uint8_t> buffer(1 << 17);
    GMemoryOutputStreamHolder holder(buffer.data(), buffer.size(), platform::kStreamBinary);
    int32_t r = 0;
    if (RWvostream* out = holder.outputStream()) {
        r = codec.write(object, *out, holder, mode);
        out->flush();
    }
    if (result) *result = r;
    buffer.resize(static_cast<std::size_t>(holder.position()));
    return buffer;
}

// Reads with the codec (owned by the caller), or null.
inline GObject* decode(GSettingsCodec& codec, const Bytes& bytes, GPrinterData* printer, int mode) {
    GMemoryInputStreamHolder holder(bytes.data(), bytes.size(), platform::kStreamBinary);
    RWvistream* in = holder.inputStream();
    return in ? codec.read(*in, holder, printer, mode) : nullptr;
}

}  // namespace codectest

namespace codectest {

// Streams of every record kind for replay and mutation: the test defaults,
// a group of every leaf kind, and each top container, in both modes.
inline std::vector<Bytes> seedStreams() {
    std::vector<Bytes> seeds;
    GSettingsCodec codec;
    auto add = [&](GObject* object) {
        for (int mode : {kMode0, kMode1}) seeds.push_back(encode(codec, object, mode));
        framework::releaseObject(object);
    };
    add(testDefaults());
    auto* leaves = new GAttributeComposite(1101);
    leaves->insert(new GValueAttribute(-3, 1));
    leaves->insert(new GValueAttribute(20, 2));
    leaves->insert(new GRangeAttribute(0, 10, 1, 5, 3));
    leaves->insert(new GStringAttribute("abc", 4));
    leaves->insert(new GColorSmartAttribute(5));
    leaves->insert(new GDisplayStringAttribute(6, 9, "Tray", "Upper"));
    leaves->insert(new GCustomMediaSize(16385, "Card", 2, 500, 700, 7));
    auto* forms = new GFormToTrayDatabase(8);
    forms->assign(1, 23, 26);
    leaves->insert(forms);
    add(leaves);
    auto* job = new GAttributeComposite(kJob);
    job->insert(new GValueAttribute(4, kCopies));
    job->insert(new GStringAttribute("Report", kTitle));
    add(job);
    return seeds;
}

}  // namespace codectest
