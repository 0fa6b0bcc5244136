// A command of a page composite that a filter handed on or holds: a page
// store keeps its commands on disk, so the command is read back from the
// file and must be written back after a change; an in-memory composite (a
// blank page made here) holds it itself. A page gathered in memory from
// several pieces may hold page stores: a command found in one of them is
// written back into that store.
#pragma once

#include <cstdint>

#include "classlib/collectable.h"
#include "framework/object_ptr.h"

class GCommand;
class GPageStart;

namespace filters {

class SpooledCommand {
public:
    // The page's first command of the class `kind`, depth first (null when
    // none).
    SpooledCommand(const GCommandPtr& page, RWCollectableId kind);
    // Writes a changed command back into a page store (nothing to do for
    // an in-memory page).
    void writeBack();
    // Whether the page lives in a page store.
    bool onDisk() const { return onDisk_; }

    GCommand* command = nullptr;

private:
    GCommandPtr page_;
    GObjectPtr stored_;
    RWCollectableId kind_;
    bool onDisk_ = false;
};

// The page start of a page.
class SpooledPageStart : public SpooledCommand {
public:
    explicit SpooledPageStart(const GCommandPtr& page);

    GPageStart* start = nullptr;
};

// The copies a page's start asks of the printer (setting 257): those of the
// sheet it begins. 0 when it says none.
uint16_t pageStartCopies(const GCommandPtr& page);

// Sets every page-copies value in the page to `copies`: its page start and
// end (written back into a page store) and every command held in memory (a
// side gathered from several pages keeps a later page's start and end
// settings in null commands).
void setPageCopies(const GCommandPtr& page, uint16_t copies);

// A back printed apart from its front (before it, or in another pass) asks
// the copies its front's start asks: a sheet is printed as often as its
// first page asks. Nothing when the front says none.
void askFrontsCopies(const GCommandPtr& front, const GCommandPtr& back);

// The same for the binding: printed before its front (letterhead), a back
// starts the sheet and tells the printer its front's binding (its front's
// own, or the document's where the front has none). A back of its own
// simplex stays so, and so does a back whose front has its own simplex.
void askFrontsDuplex(const GCommandPtr& front, const GCommandPtr& back);

}  // namespace filters
