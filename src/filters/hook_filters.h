// The extension hook filters: the chain's link to the printer's plug-in
// modules (GExtensionManager). GAAFilter1 (1115) starts the modules at the
// document start and gives them the first pair of page events; GAAFilter2
// (1116) gives them the second pair and ends them at the document end. What
// the modules answer at a page event comes back as pass-through commands
// beside the page start or page end. GAAFilter2 also reaches into pages an
// upstream spooling filter hands on inside composites and page stores, and
// writes the changed page starts and ends back into the stores; a page
// handed on again (each driver copy shares one store) has its earlier
// answer replaced, so every copy carries the modules' data once.
//
// Neither stores anything, not even its peripheral part: a stored chain
// holding one reads back a filter with no device and a default peripheral
// part. A copy keeps the device and manager of its original.
#pragma once

#include "pipeline/peripheral.h"

class GDevice;
class GExtensionManager;

class GHookFilter : public GPeripheral {
public:
    GHookFilter() = default;
    explicit GHookFilter(const uint32_t& id) : GPeripheral(id) {}
    GHookFilter(const GHookFilter& other)
        : GPeripheral(other), device_(other.device_), manager_(other.manager_) {}
    GHookFilter& operator=(const GHookFilter&) = delete;
    ~GHookFilter() override;

    uint32_t binaryStoreSize() const override { return 0; }
    void saveGuts(RWvostream&) const override {}
    void saveGuts(RWFile&) const override {}
    void restoreGuts(RWvistream&) override {}
    void restoreGuts(RWFile&) override {}

    void mergeAttributes(GState*) override {}
    uint32_t layoutFlags() override { return 0; }

    GDevice* device() const { return device_; }
    GExtensionManager* manager() const { return manager_; }

protected:
    // Takes the device and its manager from a document start.
    void takeDevice(GCommand& documentStart);
    // The page start or end after the manager's page event (`second`
    // selects the second pair).
    GCommandPtr pageEvent(GCommandPtr& cmd, int second);

    GDevice* device_ = nullptr;
    GExtensionManager* manager_ = nullptr;
};

class GAAFilter1 : public GHookFilter {
    QV_PERSISTENT(GAAFilter1)

public:
    GAAFilter1();
    GAAFilter1(const GAAFilter1& other) = default;
    ~GAAFilter1() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
};

class GAAFilter2 : public GHookFilter {
    QV_PERSISTENT(GAAFilter2)

public:
    GAAFilter2();
    GAAFilter2(const GAAFilter2& other) = default;
    ~GAAFilter2() override;

    // No attributes are merged or dispatched: composites are walked, page
    // stores rewritten, the job boundaries filtered, the rest passes.
    GCommand* processCommand(GCommand* cmd) override;
    GCommandPtr filterCommand(GCommandPtr& cmd) override;
};

namespace filters {
bool registerHookFilterClasses();
}  // namespace filters
