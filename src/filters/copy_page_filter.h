// GCopyPageFilter (1113): makes a document's copies itself, page by page,
// instead of leaving them to the printer: each page is printed as many
// times as the copy count says, one copy after the other (1,1,1,2,2,2).
// It acts on a document whose temperature setting (907) the printer's
// temperature map (906) names "LOW" and that asks for more than one copy
// (291) other than the printer's job copies (247); the copies asked of the
// printer (291 and 257) are then set to 1.
//
// Pages are spooled (".cpg" page files, ".cft" font files); every copy of a
// page is one more entry of the spooled-page list on the same page store. A
// page start or end asking for more page copies (257 above 1) sets the
// copy count from then on. In manual duplex the first half hands on the
// first half of the entries and the document end the second.
//
// A duplex document is copied by sheets instead: each sheet (two sides,
// front then back) as many times as its front page asks, one copy after
// the other, so a page's copies never stand back to back on one sheet. A
// document of an odd number of sides gets a blank back on its last sheet
// when that sheet is copied.
//
// The spool lock is taken for each page start and each page end.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/spooling_filter.h"

class GCopyPageFilter : public GSpoolingFilter {
    QV_PERSISTENT(GCopyPageFilter)

public:
    // Object id: the class id; copy count 1.
    GCopyPageFilter();
    // The peripheral part only: the copy starts idle.
    GCopyPageFilter(const GCopyPageFilter& other);
    ~GCopyPageFilter() override;

    uint16_t onDocumentStart(GDocumentStart& command) override;
    uint16_t onDocumentEnd(GDocumentEnd& command) override;
    uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    uint16_t onPageStart(GPageStart& command) override;
    uint16_t onPageEnd(GPageEnd& command) override;

    uint16_t copyCount() const { return copyCount_; }
    uint32_t extraEntries() const { return extraEntries_; }

protected:
    void clearDocumentFields() override;
    bool takesCompositeInput() const override;
    void takeInputPage(const GCommandPtr& page) override;
    void noteInputEnd(RWCollectableId kind) override;

private:
    // The copies of one command: its payload's 257 (set to 1 when above 1),
    // else the copy count. `changed`: the payload was changed.
    uint16_t pageCopies(GCommand& command, bool& changed) const;
    // Counts the entries beyond the first of a page appended `copies` times.
    void countExtraCopies(uint16_t copies);
    void replay();

    // Duplex: the list holds each page once, its copies are here.
    void noteSheetCopies(uint16_t copies);
    void replaySheets();

    int32_t firstHalfSeen_ = 0;
    int32_t duplexSheets_ = 0;
    std::vector<uint16_t> sideCopies_;
    uint32_t extraEntries_ = 0;
    int32_t secondHalf_ = 0;
    uint16_t copyCount_ = 1;
};

namespace filters {
bool registerCopyPageFilterClasses();
}  // namespace filters
