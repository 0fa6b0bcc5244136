// A Windows NT device on a bench for the escapes: its chain root keeps what
// reaches it (the class of each command, and for raw data the bytes, the
// target generator and whether the EPS flag rides along), answers scripted
// layout flags, and can show a page-language generator of a chosen kind and
// a manual-duplex stage.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/download_header_command.h"
#include "graphics/pass_through_command.h"
#include "pipeline/pdl_peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "runtime/byte_order.h"
#include "winnt/device_nt_bench.h"
#include "winnt/escape_ids.h"

namespace escbench {

// A page-language generator that says it is of the given class.
class FakeLanguage : public GPdlPeripheral {
public:
    explicit FakeLanguage(RWCollectableId kind, const char* technology)
        : GPdlPeripheral("language", nullptr, nullptr, pipeline::kLanguageChildId), kind_(kind) {
        auto* configuration = new GConfiguration;
        if (technology) configuration->insert(new GStringAttribute(technology, winnt::escape::kAttrTechnology));
        setConfiguration(configuration);
    }
    RWCollectableId isA() const override { return kind_; }
    bool isKindOf(RWCollectableId id) const override { return id == kind_ || GPdlPeripheral::isKindOf(id); }

private:
    RWCollectableId kind_;
};

struct Received {
    RWCollectableId kind = 0;
    std::string bytes;        // raw data only
    uint16_t target = 0;      // raw data only
    bool epsFlag = false;     // raw data only: the bundle's flag 601
    int32_t headerKind = -1;  // header downloads only
};

class EscapeChain : public ntbench::RecordingChain {
public:
    ~EscapeChain() override {
        framework::releaseObject(language);
        framework::releaseObject(duplexStage);
    }
    GCommand* processCommand(GCommand* cmd) override {
        if (cmd) {
            Received r;
            r.kind = cmd->isA();
            if (auto* raw = dynamic_cast<GPassThroughCommand*>(cmd)) {
                r.bytes.assign(reinterpret_cast<const char*>(raw->data()), raw->length());
                r.target = raw->targetClassId();
                GObject* payload = raw->payload();
                auto* flag = dynamic_cast<GValueAttribute*>(payload ? payload->findById(601) : nullptr);
                r.epsFlag = flag && flag->value() != 0;
            }
            if (auto* header = dynamic_cast<GDownloadHeaderCommand*>(cmd)) r.headerKind = header->kind();
            received.push_back(r);
        }
        return RecordingChain::processCommand(cmd);
    }
    GObject* findByKind(RWCollectableId id) override {
        if (language && language->isKindOf(id)) return language;
        return RecordingChain::findByKind(id);
    }
    GObject* findByClass(RWCollectableId id) override {
        if (duplexStage && id == classid::GManualDuplexFilter) return duplexStage;
        return RecordingChain::findByClass(id);
    }
    uint32_t layoutFlags() override { return layout; }

    // All raw data received, in order, joined.
    std::string rawData() const {
        std::string all;
        for (const Received& r : received) all += r.bytes;
        return all;
    }
    std::vector<RWCollectableId> kinds() const {
        std::vector<RWCollectableId> k;
        for (const Received& r : received) k.push_back(r.kind);
        return k;
    }
    size_t count(RWCollectableId kind) const {
        size_t n = 0;
        for (const Received& r : received) n += r.kind == kind;
        return n;
    }

    std::vector<Received> received;
    GPeripheral* language = nullptr;
    GPeripheral* duplexStage = nullptr;
    uint32_t layout = 0;
};

enum class Language { None, Pcl, PostScript };

// The device enabled on the bench, with a settings root of its own (the
// document, page, job and device groups).
struct EscapeBench {
    ntbench::DeviceBench b;
    EscapeChain* chain = new EscapeChain;

    explicit EscapeBench(Language language = Language::Pcl, const char* technology = "PCL 5e") {
        chain->setConfiguration(ntbench::modelConfiguration());
        if (language == Language::Pcl) chain->language = new FakeLanguage(classid::GPcl5e, technology);
        if (language == Language::PostScript) chain->language = new FakeLanguage(classid::GPostScript, technology);
        b.device.setRootPeripheral(chain);
        b.ready();
        auto* root = new GAttributeComposite(0);
        for (uint32_t g : {driver::kDocumentGroup, driver::kPageGroup, driver::kJobGroup, platform::kDeviceGroup})
            root->insert(new GAttributeComposite(g));
        device().setSettings(root);
    }
    GDeviceNT& device() { return b.device; }
    // The printer's capability records (child 112 of its configuration).
    GObject* capabilityRecords() {
        GConfiguration* c = device().printerConfiguration();
        return c ? c->findById(driver::kCapabilityRecords) : nullptr;
    }
    // Replaces a capability entry by one with the listed bits set (none:
    // the entry is only removed).
    void setCapability(uint32_t entry, std::vector<uint32_t> bits, bool present = true) {
        GObject* records = capabilityRecords();
        ASSERT_NE(records, nullptr);
        framework::releaseObject(records->removeById(entry));
        if (present)
            records->insert(new GCapabilities(entry, 32, bits.data(), static_cast<uint16_t>(bits.size())));
    }
    void startDocument() { ASSERT_TRUE(device().startDoc(RWWString(u"Doc"), 1)); }
    void startPage() { ASSERT_TRUE(device().startPage(b.surface)); }
    void endPage() { ASSERT_TRUE(device().sendPage()); }

    ULONG escape(ULONG number, std::vector<uint8_t> in, std::vector<uint8_t>* out = nullptr) {
        return device().escape(number, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(),
                               out ? static_cast<ULONG>(out->size()) : 0, out && !out->empty() ? out->data() : nullptr);
    }
};

inline std::vector<uint8_t> word16(uint16_t v) {
    std::vector<uint8_t> out;
    runtime::appendLittleEndian16(out, v);
    return out;
}
inline std::vector<uint8_t> word32(uint32_t v) {
    std::vector<uint8_t> out;
    runtime::appendLittleEndian32(out, v);
    return out;
}
// The input of the raw-data escapes: an unused count word, then the bytes.
inline std::vector<uint8_t> rawInput(const std::string& bytes) {
    std::vector<uint8_t> in(bytes.size() + 2);
    runtime::putLittleEndian16(in.data(), static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) in[i + 2] = static_cast<uint8_t>(bytes[i]);
    return in;
}

}  // namespace escbench
