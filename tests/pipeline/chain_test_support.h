// What the peripheral-chain tests share: one event log that every test
// stage writes to, a recording stage, a test page-language generator and a
// test job-control (PJL) child that write what they handle into the
// document's channel, and a scratch module directory holding the scripted
// add-on module.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "classlib/factory.h"
#include "engine/ddi.h"
#include "engine/testing.h"
#include "framework/persistent_composite.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic.h"
#include "graphics/job_abort.h"
#include "graphics/no_command.h"
#include "graphics/pass_through_command.h"
#include "graphics/state_command.h"
#include "graphics/graphics_test_support.h"
#include "pipeline/pdl_peripheral.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace chaintest {

using Log = std::vector<std::string>;

// Every test stage appends "<name>:<event>" here.
inline Log g_events;

// The heap-balance fixture with the event log emptied before and after
// each test.
class ChainTest : public graphicstest::HeapBalanceTest {
protected:
    void SetUp() override {
        HeapBalanceTest::SetUp();
        g_events.clear();
    }
    void TearDown() override {
        g_events.clear();
        HeapBalanceTest::TearDown();
    }
};

inline const char* commandName(RWCollectableId id) {
    switch (id) {
    case classid::GDocumentStart: return "documentStart";
    case classid::GDocumentEnd: return "documentEnd";
    case classid::GPageStart: return "pageStart";
    case classid::GPageEnd: return "pageEnd";
    case classid::GJobAbort: return "jobAbort";
    case classid::GErrorCommand: return "error";
    case classid::GNoCommand: return "noCommand";
    case classid::GPassThroughCommand: return "passThrough";
    default: return "other";
    }
}

// The events of one stage, without its name.
inline Log eventsOf(const std::string& name) {
    Log events;
    for (const std::string& e : g_events)
        if (e.rfind(name + ":", 0) == 0) events.push_back(e.substr(name.size() + 1));
    return events;
}

inline void writeTo(GOutputChannel* channel, const std::string& text) {
    uint32_t written = 0;
    if (channel) channel->write(RWCString(text.c_str()), &written);
}

constexpr RWCollectableId kRecordingStageId = 0x5C40;
constexpr RWCollectableId kTestGeneratorId = 0x5C41;
constexpr RWCollectableId kTestJobControlId = 0x5C42;

// A page stage: records every command it handles (through the peripheral's
// own processCommand) and can be told to fail, hold a command back, drop
// out of a document, or answer given scale factors and layout flags.
class RecordingStage : public GPeripheral {
public:
    RecordingStage() = default;
    explicit RecordingStage(const char* name) : GPeripheral(name, nullptr, nullptr, 0) {}
    RecordingStage(const RecordingStage& other)
        : GPeripheral(other),
          failOn(other.failOn),
          failStatus(other.failStatus),
          holdBackOn(other.holdBackOn),
          dropOutOfDocuments(other.dropOutOfDocuments),
          factors(other.factors),
          flags(other.flags),
          monochrome(other.monochrome) {}

    GObject* newSpecies() const override { return new RecordingStage; }
    GObject* copy() const override { return new RecordingStage(*this); }
    RWCollectableId isA() const override { return kRecordingStageId; }
    static RWCollectable* create() { return new RecordingStage; }

    GCommand* processCommand(GCommand* cmd) override {
        g_events.push_back(name().str() + ":" + commandName(cmd ? cmd->isA() : 0));
        return GPeripheral::processCommand(cmd);
    }
    GCommandPtr filterCommand(GCommandPtr& cmd) override {
        const RWCollectableId kind = cmd ? cmd->isA() : 0;
        if (kind == holdBackOn) return GCommandPtr(new GNoCommand);
        if (kind == failOn) return GCommandPtr(new GErrorCommand(failStatus, cmd.get()));
        if (kind == classid::GDocumentStart && dropOutOfDocuments) deactivate();
        return GPeripheral::filterCommand(cmd);
    }
    uint16_t onValueAttribute(GValueAttribute& a) override {
        g_events.push_back(name().str() + ":value" + std::to_string(a.id()) + "=" + std::to_string(a.value()));
        a.disable();
        return 0;
    }
    std::pair<GReal, GReal> scaleFactors(GState*, GState*, int32_t, uint32_t*) override {
        g_events.push_back(name().str() + ":scaleFactors");
        return factors;
    }
    uint32_t layoutFlags() override { return flags; }
    int allowsMonochromeSurface() const override { return monochrome; }

    RWCollectableId failOn = 0;
    uint16_t failStatus = 0;
    RWCollectableId holdBackOn = 0;
    bool dropOutOfDocuments = false;
    std::pair<GReal, GReal> factors{GReal(int32_t{1}), GReal(int32_t{1})};
    uint32_t flags = 0;
    int monochrome = 1;
};

// A page-language generator: writes what it handles into the channel it
// took over at document start, and records it as "<name>:<event>".
class TestGenerator : public GPdlPeripheral {
public:
    TestGenerator() : GPdlPeripheral("pdl", nullptr, nullptr, 101, 64, 2, 1) { attachDeviceFontList(); }
    TestGenerator(const char* name, uint32_t id, int32_t addOnMode = 1)
        : GPdlPeripheral(name, nullptr, nullptr, id, 64, 2, addOnMode) {
        attachDeviceFontList();
    }
    TestGenerator(const TestGenerator& other) : GPdlPeripheral(other) { attachDeviceFontList(); }

    GObject* newSpecies() const override { return new TestGenerator; }
    GObject* copy() const override { return new TestGenerator(*this); }
    RWCollectableId isA() const override { return kTestGeneratorId; }
    bool isKindOf(RWCollectableId classId) const override {
        return classId == kTestGeneratorId || GPdlPeripheral::isKindOf(classId);
    }
    static RWCollectable* create() { return new TestGenerator; }
    void restoreGuts(RWvistream& s) override {
        GPdlPeripheral::restoreGuts(s);
        attachDeviceFontList();
    }
    void restoreGuts(RWFile& f) override {
        GPdlPeripheral::restoreGuts(f);
        attachDeviceFontList();
    }

    GCommand* processCommand(GCommand* cmd) override { return processAsGenerator(cmd); }

    uint16_t onDocumentStart(GDocumentStart& c) override {
        const uint16_t status = GPdlPeripheral::onDocumentStart(c);
        note("documentStart");
        if (status) return status;
        enterDocument();
        writeTo(outputChannel(), "PDL-START\n");
        return failing("documentStart");
    }
    uint16_t onPageStart(GPageStart&) override {
        note("pageStart");
        enterPage();
        writeTo(outputChannel(), "PAGE\n");
        return failing("pageStart");
    }
    uint16_t onPageEnd(GPageEnd&) override {
        note("pageEnd");
        enterDocument();
        writeTo(outputChannel(), "ENDPAGE\n");
        return failing("pageEnd");
    }
    uint16_t onDocumentEnd(GDocumentEnd&) override {
        note("documentEnd");
        writeTo(outputChannel(), "PDL-END\n");
        clearJobFlags();
        enterIdle();
        return failing("documentEnd");
    }
    uint16_t onJobAbort(GJobAbort& c) override {
        note("jobAbort");
        if (isDocumentStarted()) clearJobFlags();
        return GPeripheral::onJobAbort(c);
    }
    uint16_t onPassThrough(GPassThroughCommand& c) override {
        note("passThrough");
        if (c.data() && outputChannel())
            writeTo(outputChannel(), std::string(reinterpret_cast<const char*>(c.data()), c.length()));
        return failing("passThrough");
    }
    uint16_t onArc(GGraphic&) override {
        note("arc");
        writeTo(outputChannel(), "ARC\n");
        return failing("arc");
    }
    uint16_t onError(GErrorCommand& c) override {
        note("error" + std::to_string(c.errorCode()));
        return 0;
    }
    // Fails as "value<id>" when told to.
    uint16_t onValueAttribute(GValueAttribute& a) override {
        note("value" + std::to_string(a.id()) + "=" + std::to_string(a.value()));
        a.disable();
        return failing("value" + std::to_string(a.id()));
    }

    std::string failOn;
    uint16_t failStatus = 0;

private:
    void note(const std::string& event) { g_events.push_back(name().str() + ":" + event); }
    uint16_t failing(const std::string& event) const { return event == failOn ? failStatus : 0; }
};

// A job-control child: writes the job's PJL lines; leaves the pending marks
// of the attributes it sees, so the page-language child still gets them.
class TestJobControl : public GPeripheralComposite {
public:
    TestJobControl() : GPeripheralComposite("pjl", nullptr, nullptr, 106) {}
    TestJobControl(const TestJobControl& other) : GPeripheralComposite(other) {}

    GObject* newSpecies() const override { return new TestJobControl; }
    GObject* copy() const override { return new TestJobControl(*this); }
    RWCollectableId isA() const override { return kTestJobControlId; }
    bool isKindOf(RWCollectableId classId) const override {
        return classId == kTestJobControlId || GPeripheralComposite::isKindOf(classId);
    }
    static RWCollectable* create() { return new TestJobControl; }

    // Its own handler, then its add-ons; nothing merged or dispatched.
    GCommand* processCommand(GCommand* cmd) override {
        GCommandPtr command(cmd);
        command = filterCommand(command);
        for (uint32_t i = 0; i < childCount() && command; ++i) {
            GCommand* result = childAt(i)->processCommand(command.get());
            if (result != command.get()) command.assign(result);
        }
        GCommand* result = command.get();
        command.release();
        return result;
    }

    uint16_t onDocumentStart(GDocumentStart& c) override {
        note("documentStart");
        setOutputChannel(c.outputChannel(), 0);
        writeTo(outputChannel(), "@PJL JOB\n");
        enterDocument();
        return 0;
    }
    uint16_t onDocumentEnd(GDocumentEnd&) override {
        note("documentEnd");
        writeTo(outputChannel(), "@PJL EOJ\n");
        enterIdle();
        return 0;
    }
    uint16_t onJobAbort(GJobAbort&) override {
        note("jobAbort");
        enterIdle();
        return 0;
    }
    uint16_t onPageStart(GPageStart&) override { return note("pageStart"); }
    uint16_t onPageEnd(GPageEnd&) override { return note("pageEnd"); }
    uint16_t onPassThrough(GPassThroughCommand&) override { return note("passThrough"); }
    uint16_t onArc(GGraphic&) override { return note("arc"); }
    uint16_t onError(GErrorCommand& c) override { return note("error" + std::to_string(c.errorCode())); }
    uint16_t onValueAttribute(GValueAttribute& a) override {
        return note("value" + std::to_string(a.id()) + "=" + std::to_string(a.value()));
    }

private:
    uint16_t note(const std::string& event) {
        g_events.push_back(name().str() + ":" + event);
        return 0;
    }
};

// Registers the test classes with the class factory while a test runs.
class ChainClassScope {
public:
    ChainClassScope() {
        RWClassFactory::addClass(&RecordingStage::create, kRecordingStageId, "RecordingStage");
        RWClassFactory::addClass(&TestGenerator::create, kTestGeneratorId, "TestGenerator");
        RWClassFactory::addClass(&TestJobControl::create, kTestJobControlId, "TestJobControl");
    }
    ~ChainClassScope() {
        RWClassFactory::removeClass("RecordingStage");
        RWClassFactory::removeClass("TestGenerator");
        RWClassFactory::removeClass("TestJobControl");
    }
};

// The record of tests/pipeline/modules/addon_peripheral_module.cpp.
struct AddOnRecord {
    int enableCalls;
    int disableCalls;
    int createCalls;
    int destroyCalls;
    int liveAddOns;
    int seenCount;
    uint16_t seen[64];
};

// A scratch printer store whose module directory holds the scripted add-on
// module under the names asked for. Each installed name is probed: the test
// keeps the image mapped, so the module's record outlives the proxies.
class AddOnModules {
public:
    AddOnModules() : moduleDir_(store_.moduleDirectory()) {}
    ~AddOnModules() {
        for (HANDLE h : probes_) EngUnloadImage(h);
    }
    AddOnModules(const AddOnModules&) = delete;
    AddOnModules& operator=(const AddOnModules&) = delete;

    // Installs the module as `fileName` and answers its record (null when
    // it cannot be had).
    AddOnRecord* install(const std::string& fileName) {
        const std::filesystem::path source = qvtest::testModule("pipeline_addon.so");
        std::error_code error;
        std::filesystem::copy_file(source, moduleDir_ / fileName, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error) return nullptr;
        const std::u16string path = u"spool\\drivers\\w32x86\\2\\" + std::u16string(fileName.begin(), fileName.end());
        HANDLE h = EngLoadImage(path.c_str());
        if (!h) return nullptr;
        probes_.push_back(h);
        auto record = reinterpret_cast<AddOnRecord* (*)()>(EngFindImageProcAddress(h, "qvtest_addon_record"));
        return record ? record() : nullptr;
    }

    // Images loaded beyond the probes.
    int32_t loadedByDriver() const { return QVEng_LoadedImages() - static_cast<int32_t>(probes_.size()); }

private:
    qvtest::ScratchStore store_;
    std::filesystem::path moduleDir_;
    std::vector<HANDLE> probes_;
};

// A list of module names under the add-on list id, for a configuration.
inline GObject* addOnList(const std::vector<const char*>& modules) {
    auto* list = new MPersistentComposite(pipeline::kDefaultAddOnListId);
    for (const char* module : modules) list->insert(new GStringAttribute(module, 0));
    return list;
}

}  // namespace chaintest
