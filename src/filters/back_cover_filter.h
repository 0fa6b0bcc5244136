// GBackCoverFilter (1111): adds a blank back cover at the end of a
// document. The cover mode (document setting 920) says where the cover is
// fed from: 1 the first page's tray and media type, 2 the tray of setting
// 921 and the media type named by 973. In duplex (253), when the last page
// went on the front of a sheet, a blank page comes before the cover so the
// cover is a sheet of its own; a printer with the manual-duplex option
// (245) gets no such blank.
//
// The side counter counts the pages of the document; a page that changes
// the paper, the media type or the tray starts a new sheet, which sets bit
// 0 (the page is on a front). A page that does not say its tray or media
// leaves them as they were.
//
// It does not spool; the document end is replaced by a composite of the
// pages added and the document end. A document end without a page passes
// on unchanged.
//
// Manual duplex in two passes (the manual-duplex filter downstream acts on
// the document): the cover and its blank are added before the break
// (GManualDuplexFirstHalf) instead, so the cover is the last sheet of the
// passes; the blank comes when the pages before it are odd in number, as
// the passes pair pages by their places alone. The document end then adds
// nothing.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "filters/page_filter.h"
#include "framework/object_ptr.h"

class GBackCoverFilter : public GPageFilter {
    QV_PERSISTENT(GBackCoverFilter)

public:
    // Object id: the class id.
    GBackCoverFilter();
    GBackCoverFilter(const GBackCoverFilter& other);
    GBackCoverFilter& operator=(const GBackCoverFilter&) = delete;
    ~GBackCoverFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;

    uint32_t sideCounter() const { return sideCounter_; }
    int16_t coverMode() const { return coverMode_; }

private:
    void startPage(GObject* settings);
    GCommandPtr endDocument(GCommandPtr& end);

    GObjectPtr lastPageSettings_;
    uint32_t sideCounter_ = 0;
    // The sides counted as the driver pairs pages into sheets: a change of
    // paper does not start a sheet, a page with its own duplex off does
    // (and ends one).
    uint32_t pairedSides_ = 0;
    int16_t coverMode_ = 0;
    int16_t duplexMode_ = 0;
    // The page copies (257) the document's pages ask unless they ask their
    // own: the cover's.
    int16_t documentCopies_ = 0;
    int16_t coverSource_ = 0;
    bool hasCoverSource_ = false;
    RWCString coverMediaType_;
    bool hasCoverMediaType_ = false;
    int16_t lastPaperId_ = 0;
    int16_t lastPaperSource_ = 0;
    RWCString lastMediaType_;
    int32_t manualDuplexOption_ = 0;
    // The document prints as manual duplex; the pages seen so far.
    bool manualDuplex_ = false;
    uint32_t pageCount_ = 0;
};

namespace filters {
bool registerBackCoverFilterClasses();
}  // namespace filters
