// GPageFilter: what every page filter shares. A page filter is a peripheral
// ahead of the printer in a device's chain; it decides at each document
// start whether it acts on the document (activate, or deactivate until the
// chain is reset) and then passes, changes, replaces, holds or spools what
// comes through.
//
// A filter never merges payload attributes into its own states and never
// sends pending attributes to its own handlers: it reads the settings it
// needs from the commands themselves.
//
// Stored form (after the peripheral part): a version word, 1. Nothing a
// filter learns while it runs is stored or copied: a restored or copied
// filter starts idle.
#pragma once

#include <cstdint>

#include "pipeline/peripheral.h"

class GPageFilter : public GPeripheral {
    QV_STORED_FIELDS()

public:
    GPageFilter() = default;
    explicit GPageFilter(const uint32_t& id) : GPeripheral(id) {}
    GPageFilter(const GPageFilter& other) : GPeripheral(other) {}
    GPageFilter& operator=(const GPageFilter&) = delete;
    ~GPageFilter() override;

    void mergeAttributes(GState*) override {}
    void dispatchAttributes(const int&) override {}
    // 0: a filter that does not spool leaves the layout alone.
    uint32_t layoutFlags() override;
};
