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
// The chain order (the printer models give it; each filter sees what the
// ones before it made of the document):
//   reducing, colour-smart, watermark, first hook      the pages as drawn
//   booklet, scale, N-up, fit-to-size, emulate margins  pages laid out
//   letterhead, back cover, manual duplex, reverse,     printed sheets
//   copies, second hook
// Users think of reverse order, copies, a back cover, letterhead and manual
// duplex in sheets: the last sheet first, each sheet in reading order, a
// copy of a whole sheet, a back cover on a sheet of its own. So these act
// after the filters that put pages onto sheets; ahead of N-up they would
// reverse or repeat pages inside a sheet, or put the back cover into an
// empty cell. The booklet imposes its own sheets (two pages a side, in its
// own order) and comes first among the layout filters. Margin emulation
// follows every filter that picks a sheet's paper. The second hook reaches
// into the spooled pages, so it comes last.
//
// A filter that changes a command in place (rather than handing on a new
// one) marks it changed: the command may come from a page kept on disk,
// and only a changed command is written back there.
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
    uint16_t dispatchAttributes(const int&) override { return 0; }
    // 0: a filter that does not spool leaves the layout alone.
    uint32_t layoutFlags() override;

protected:
    // The version word of the stored form last restored (0: none).
    uint32_t restoredVersion() const { return restoredVersion_; }

private:
    uint32_t restoredVersion_ = 0;
};
