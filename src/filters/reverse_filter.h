// GReverseFilter (1109): prints a document last page first. It acts on a
// document whose setting 710 is exactly 1 (or 3 on letterhead, below),
// spools every page (".rpg" page files, ".rft" font files) and hands the
// pages on backward at the document's end.
//
// Letterhead duplex (the printer handles letterhead, setting 308; the
// document's media is "Letterhead", it is printed duplex (253) and not as
// manual duplex (905)): blank pages keep the sheets paired after the
// reversal. A page that starts a new sheet's back on another tray or
// media type than the page before gets a blank after it in the printed
// order, and every sheet with a front only (the last, one before a page
// with its own duplex off) gets a blank back, which prints before its
// front. Each blank is the back of a page's sheet and is made from that
// page's settings (the page before, the front): its paper, tray and media
// type. (Made from the first page's settings, with the latest tray and
// media type, it put an A4 back behind a Legal page.) A page with its own
// duplex off is a sheet alone.
// With 710 at 3 (set by the letterhead filter on a document the user
// reversed) the sheets so paired print first sheet first, each back
// before its front: the user's reverse reverses the sheets as letterhead
// prints them.
//
// Any other duplex document is reversed by sheets: the last sheet first,
// each sheet front then back, as the sheets would come from the printer in
// normal order, a page's own duplex counted (a page printed single-sided
// is a sheet alone and ends the sheet before it). A sheet with a front
// only gets a blank back when another sheet follows it once reversed, so
// that no page lands on the back of another sheet's page.
//
// The spool lock is held from each page start to that page's end, so a
// whole page is spooled under it; a reset, an abort or a failure lets go of
// it.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "filters/spooling_filter.h"

class GReverseFilter : public GSpoolingFilter {
    QV_PERSISTENT(GReverseFilter)

public:
    // Object id: the class id.
    GReverseFilter();
    // The peripheral part only: the copy starts idle.
    GReverseFilter(const GReverseFilter& other);
    ~GReverseFilter() override;

    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    // Manual duplex: the pages of the first pass are handed on backward,
    // followed by the first half; the filter spools the second pass and
    // hands it on backward at the document end. Reversing both passes keeps
    // them paired (each pass's k-th sheet meets the same sheet of the other
    // as before); the paper sources stay with the places in a pass (the
    // first sheet of the second pass is the one fed by hand).
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    [[nodiscard]] uint16_t onPageStart(GPageStart& command) override;
    [[nodiscard]] uint16_t onPageEnd(GPageEnd& command) override;

    int letterheadDuplex() const { return letterheadDuplex_; }

protected:
    void clearDocumentFields() override;
    bool closesInputStores() const override;
    void takeInputOther(const GCommandPtr& child) override;
    // Also the second pass of manual duplex, while it spools.
    bool takesCompositeInput() const override;

private:
    uint16_t endOfSpooling(GCommand& end);
    // Duplex: the sheets last first (see above).
    void replaySheetsBackward();
    // Letterhead: the sheets last first (first first with 710 at 3), each
    // back before its front.
    void replayLetterheadSheets();
    // One pass of manual duplex backward, each place keeping its paper
    // source.
    void replayPassBackward();

    int32_t letterheadDuplex_ = 0;
    // 710 at 3: letterhead sheets in order, each back first.
    int32_t letterheadSheetsForward_ = 0;
    // Duplex other than letterhead: the document is reversed by sheets.
    int32_t duplexSheets_ = 0;
    // Letterhead: the settings of the latest page, and of the page a blank
    // about to be spooled is the back of.
    GObjectPtr lastPageSettings_;
    GObjectPtr blankSettings_;
    int16_t lastPaperSource_ = 0;
    int32_t blankBefore_ = 0;
    // Letterhead: the last page spooled is a duplex front with no back yet.
    bool openFront_ = false;
    RWCString lastMediaType_;
    // The first pass of manual duplex was handed on: the second is spooled.
    int32_t secondPass_ = 0;
};

namespace filters {
bool registerReverseFilterClasses();
}  // namespace filters
