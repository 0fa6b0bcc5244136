// GCopyPageFilter (1113): makes a document's copies itself, page by page,
// instead of leaving them to the printer: each page is printed as many
// times as the copy count says, one copy after the other (1,1,1,2,2,2).
// It acts on a document whose temperature setting (907) the printer's
// temperature map (906) names "LOW" and that asks for more than one copy
// (291) other than the printer's job copies (247); the copies asked of the
// printer (291 and 257) are then set to 1.
//
// Pages are spooled (".cpg" page files, ".cft" font files), each once; the
// copies are made when the document is handed on. A page start or end
// asking for more page copies (257 above 1) sets the copy count from then
// on. In manual duplex the first half hands on the entries spooled before
// it and the document end those after.
//
// The document is copied by sheets, as the printer makes them: each sheet
// (in duplex two sides, front then back; a page with its own duplex off, or
// in a simplex document a page without its own duplex on, one side) as many
// times as its front page asks, one copy after the other, so a page's
// copies never stand back to back on one sheet. A front with no page on its
// back gets a blank back where a page in duplex would follow it. (Copied
// page by page, a simplex document with one page in duplex put that page's
// second copy on the back of its first.)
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

    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    [[nodiscard]] uint16_t onPageStart(GPageStart& command) override;
    [[nodiscard]] uint16_t onPageEnd(GPageEnd& command) override;

    uint16_t copyCount() const { return copyCount_; }

protected:
    void clearDocumentFields() override;
    bool takesCompositeInput() const override;
    void takeInputPage(const GCommandPtr& page) override;
    void noteInputEnd(RWCollectableId kind) override;

private:
    // The copies of one command: its payload's 257 (set to 1 when above 1),
    // else the copy count. `changed`: the payload was changed.
    uint16_t pageCopies(GCommand& command, bool& changed) const;
    // The list holds each page once; its copies are here, entry by entry.
    void noteSheetCopies(uint16_t copies);
    // Hands on the sheets whose front is an entry from `from` on, each
    // sheet its copies in a row.
    void replaySheets(std::size_t from);

    int32_t firstHalfSeen_ = 0;
    // The document's duplex (after the filters before this one): the
    // duplex of a page that says none of its own.
    int16_t documentDuplex_ = 0;
    std::size_t firstHalfEntries_ = 0;
    std::vector<uint16_t> sideCopies_;
    int32_t secondHalf_ = 0;
    uint16_t copyCount_ = 1;
    // The copies the page being spooled asked in its start (0: none said).
    uint16_t startCopies_ = 0;
};

namespace filters {
bool registerCopyPageFilterClasses();
}  // namespace filters
