// GManualDuplexFilter (1110): prints a two-sided document on a printer that
// cannot, or for the document's media should not, turn the sheet itself:
// the user puts the printed stack back for a second pass.
//
// At the document start it decides between the duplex unit and manual
// duplex (from the document's duplex mode 253, media 259 and manual-duplex
// choice 905, and the printer's paper-path option 245, duplex unit 204 and
// the papers the unit accepts 188), and clears the document's duplex
// setting when the printer must print single-sided. For manual duplex it
// spools every page (".dpg" page files, ".dft" font files). The manual-
// duplex break (GManualDuplexFirstHalf) hands on the pages of the first
// pass, padded to an even count with a blank (the back of the last page's
// sheet, on that page's paper); the document end hands on the second pass,
// fed from the manual-duplex tray. Pages of the first pass
// are turned by 180 degrees unless their sheet binds on its short edge
// (duplex mode 1: no turn); a sheet's binding is its front page's (an N-up
// sheet turned against the document's pages tells its own), else the
// document's.
//
// Which pages go in which pass, and in which direction, follows the paper
// path: whether the manual-duplex tray is one of the printer's trays, and
// the kind of the output bin (face up or down).
//
// A page's own duplex setting (a page start carrying 253 other than off)
// is cleared wherever the printer is told simplex: in manual duplex, where
// the document's duplex is cleared, and on media the printer prints
// single-sided (labels, transparencies) in a document not in duplex. For
// the last two the filter stays active only to see the page starts go by;
// a manual-duplex break then goes no further.
//
// A document that ends without the break is handed on whole: its start,
// every page in order and untouched, its end. Pages that come after the
// break are not part of the two passes: they follow the second pass, in
// order, so none is lost.
//
// Stored form: the filter's version word, then the mode (16-bit): the
// paper source of the second pass, 0 for the first page's own source.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/spooling_filter.h"
#include "framework/object_ptr.h"

class GManualDuplexFilter : public GSpoolingFilter {
    QV_PERSISTENT(GManualDuplexFilter)
    QV_STORED_FIELDS()

public:
    // Mode 0; the object id is the class id.
    GManualDuplexFilter();
    // The id is not used: the object id is the class id either way.
    GManualDuplexFilter(int16_t mode, const uint32_t& id);
    // The mode and the peripheral part: the copy starts idle.
    GManualDuplexFilter(const GManualDuplexFilter& other);
    ~GManualDuplexFilter() override;

    // As a spooling filter's, and the same mode.
    bool equals(const GObject& other) const override;

    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    [[nodiscard]] uint16_t onPageStart(GPageStart& command) override;
    [[nodiscard]] uint16_t onPageEnd(GPageEnd& command) override;
    GCommandPtr filterCommand(GCommandPtr& cmd) override;

    int16_t mode() const { return mode_; }
    // Pass orders: 0 odd positions forward, 1 odd positions backward, 2 even
    // positions forward, 3 even positions backward.
    int32_t firstPassOrder() const { return firstPassOrder_; }
    int32_t secondPassOrder() const { return secondPassOrder_; }
    int32_t trayFeedSetting() const { return trayFeedSetting_; }
    int16_t manualDuplexTray() const { return manualDuplexTray_; }

protected:
    void clearDocumentFields() override;
    bool closesInputStores() const override;
    bool takesCompositeInput() const override;
    void takeInputPage(const GCommandPtr& page) override;

private:
    // Stays active for a document it does not spool, to clear the duplex
    // of pages printed single-sided.
    void watchPages();
    // A page start's own duplex, cleared where the printer is told simplex.
    void keepSimplex(GCommand& start) const;
    // The first page's settings and the pass orders.
    void noteFirstPage(GObject* settings);
    // The side at `position` (from 0): the second-pass tray, or the
    // first-pass turn. Made when the break comes, so that a document that
    // ends without one prints its pages as they came.
    void treatSide(GObject* settings, uint32_t position);
    // The binding of the sheet a page starts (its page start's own duplex,
    // else the document's), kept before the printer is told simplex; the
    // binding of the sheet the side at `position` is on (its front's).
    void noteBinding(GObject* settings);
    int16_t sheetBinding(uint32_t position) const;
    void computePassOrders();
    // The positions of `order` among the first `count` entries.
    void replay(int32_t order, bool secondPass, std::size_t count);

    int16_t mode_ = 0;
    GObjectPtr firstPageSettings_;
    int16_t outputBin_ = 0;
    int16_t manualDuplexTray_ = 0;
    int16_t duplexMode_ = 0;
    int32_t paperPathOption_ = 0;
    int32_t firstPassOrder_ = 0;
    int32_t secondPassOrder_ = 0;
    int32_t trayFeedSetting_ = -1;
    int16_t firstPaperSource_ = 0;
    bool firstHalfDone_ = false;
    // The entries the two passes share out (the pages before the break).
    uint32_t passEntries_ = 0;
    // Active without spooling: only the page starts are looked at.
    bool watchingPages_ = false;
    // Each spooled page's binding (noteBinding), by position.
    std::vector<int16_t> sheetBindings_;
};

namespace filters {
bool registerManualDuplexFilterClasses();

// Media the printer prints single-sided: labels and transparencies.
bool printsSingleSided(const GMedia& media);

// The decision at a duplex document's start: whether the filter prints it
// as manual duplex, and whether the document's duplex setting is cleared.
struct ManualDuplexDecision {
    bool manual = false;
    bool clearDuplex = false;
};
// `settings` the document's, `printer` the printer configuration (null:
// the printer's values are taken as missing).
ManualDuplexDecision decideManualDuplex(GObject* settings, GObject* printer);

// The two pass orders from the paper path: `trayFound` (the manual-duplex
// tray is an installed tray), `binKind` (0 no bin found, 1 face-down, 2
// other) and the paper-path option (3: the bin's).
void manualDuplexPassOrders(bool trayFound, int32_t binKind, int32_t paperPathOption, int32_t& firstPass,
                            int32_t& secondPass);
}  // namespace filters
