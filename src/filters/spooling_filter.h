// GSpoolingFilter: the spooling machinery of the filters that must see a
// document's end before they can hand its pages on (reverse order, driver
// copies, manual duplex, booklet).
//
// What such a filter does differently lives in the filter: whether it acts
// on a document, what it changes in a page's settings, when it holds the
// spool lock and in which order it hands the pages on. The rest is here:
// the document start that begins spooling, the page start that opens a
// page store, the page end that closes it into the list (as many times as
// the page is to be printed) and saves the page's fonts, blank pages, the
// answer in a spooled command's place, the failure reset (also for a job
// abort), equality and the stored form, which is the page filter's: a
// filter that stores fields of its own adds them after it.
//
// While it spools a document, the filter keeps each page in a page store
// on disk (a GCommandCompositeOnDisk whose file goes with its last
// reference), remembers the pages in the spooled-page list (counted
// references; one store may stand in several entries), holds the document
// start back in the document composite and answers a GNoCommand for
// everything it is given. Raw data for the printer (GPassThroughCommand)
// keeps its place: within a page it is spooled with the page's graphics,
// outside a page it goes with the document's beginning, right after the
// document start. At the document end it fills the document
// composite with the pages in its own order and the document end, and
// hands that composite on in the document end's place, so the stages
// downstream receive the whole document at once.
//
// A page store's payload names the page's font file (407) and the device
// (408, its handle in lower-case hexadecimal): when a stage downstream
// walks the store, the device's font database is reloaded from that file,
// which the filter saved at the page's end.
//
// Spool files are named from the page number and the device's handle,
// with the owner process and a random part, in the temporary folder of the
// document's printer. The page stores of a document are pages of a pack
// file (classlib/filemgr.h): the pack's name is reserved by creating it
// exclusively, so two jobs (two devices, or two documents of one device)
// never share or delete each other's files, and a filter deletes only
// files it made. A page's name is the pack's with the process-wide page
// count in front and the page extension; its font file is named after it,
// so no two pages of a process ever share a font file. A page goes with the
// last reference to its store, and the pack file with its last page once
// the filter let go of it (a new document, the end of spooling, a reset, or
// a pack grown past kSpoolPackBytes); font files go when the device's font
// database is released at the job's end.
// Deviation: page files are extents of a pack rather than files of their
// own. A long job's pages, once on the disk, cost the file system a
// deletion each (a discard on a disk mounted with them), which made a
// 100,000-page booklet wait on the disk for half its time; a pack is made
// and deleted once for many pages. A page's store, its checks and its seal
// are those of a page file, only placed inside the pack.
//
// Failures: a page store that cannot be made, written or closed resets the
// filter (the spooled pages are dropped, the filter stays off for the rest
// of the document) and answers status 2, or a GErrorCommand with code 2 in
// a graphic's place; the device then reports the job as failed. A font file
// that cannot be saved answers 2 and keeps the pages.
//
// Composite input: a filter that is active but not spooling takes a
// GCommandComposite handed on by an upstream spooler apart child by child,
// so the document is spooled page by page here too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "classlib/wstring.h"
#include "filters/page_filter.h"
#include "filters/spool_lock.h"
#include "framework/object_ptr.h"

class GDevice;
class GCommandCompositeOnDisk;
class RWFilePack;

class GSpoolingFilter : public GPageFilter {
public:
    // `pageExtension` and `fontExtension` name the filter's page and font
    // files (static text).
    GSpoolingFilter(const uint32_t& id, const char16_t* pageExtension, const char16_t* fontExtension)
        : GPageFilter(id), pageExtension_(pageExtension), fontExtension_(fontExtension) {}
    // The peripheral part and the file extensions: the copy starts idle.
    GSpoolingFilter(const GSpoolingFilter& other)
        : GPageFilter(other), pageExtension_(other.pageExtension_), fontExtension_(other.fontExtension_) {}
    ~GSpoolingFilter() override;

    // The same class and an equal peripheral part: what a filter learns
    // while it spools is not compared.
    bool equals(const GObject& other) const override;
    // Composite input while active and not spooling (see above); anything
    // else takes the peripheral's road.
    GCommand* processCommand(GCommand* cmd) override;
    // Spools graphics, null commands and pass-through data into the page
    // store (pass-through data outside a page into the document), runs the
    // typed handler of every other command, and answers the document
    // composite in a document end's (or first half's) place and a
    // GNoCommand for everything else while active.
    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    // 4 while spooling, else 0.
    uint32_t layoutFlags() override;
    // Drops the document held, then the peripheral's reset (active again).
    void reset() override;
    // A job abort is the failure reset: the document held and its files go,
    // the spool lock is let go and the filter stays off.
    [[nodiscard]] uint16_t onJobAbort(GJobAbort& command) override;

    // --- For tests and the stages that look at a filter.
    int isSpooling() const { return spooling_; }
    uint32_t pageCounter() const { return pageCounter_; }
    uint32_t spooledEntries() const { return static_cast<uint32_t>(pages_.size()); }
    bool holdsSpoolLock() const { return lock_.held(); }

protected:
    // Clears the filter's own document fields (a reset).
    virtual void clearDocumentFields();
    // Whether a GCommandComposite arriving now is taken apart (the filter
    // is active; by default: while it does not spool).
    virtual bool takesCompositeInput() const;
    // A page taken from composite input: a child composite holding a page
    // start and a page end (in memory or on disk), or one gathered from
    // several children. The default appends one entry and counts the page.
    virtual void takeInputPage(const GCommandPtr& page);
    // A child composite without a page start, outside a gathered page. The
    // default leaves it alone.
    virtual void takeInputOther(const GCommandPtr& child);
    // A document end, abort or first half taken from composite input has
    // been handled. Nothing by default.
    virtual void noteInputEnd(RWCollectableId kind);
    // Whether on-disk children are closed after use.
    virtual bool closesInputStores() const;

    // The document start of a filter that acts: activate, spool, keep the
    // device, counter 0, drop what an earlier document left (the list too
    // when `emptyList`), take the temporary folder and make the document
    // composite holding the document start. 0; or, when that composite
    // cannot be made (the document would be lost at its end), the failure
    // reset and status 2.
    uint16_t spoolDocument(GDocumentStart& start, bool emptyList);
    // The page start of the page numbered `pageNumber`: reserves the page
    // and font file names, opens the page store and gives it its payload;
    // then `beforeStart` (may be null) runs, and the page start and a null
    // command go in. 0; or, when the store failed, the failure reset and
    // status 2.
    uint16_t spoolPage(GPageStart& start, uint32_t pageNumber,
                       void (*beforeStart)(GSpoolingFilter&, GPageStart&) = nullptr);
    // The page end: it goes into the page store, which is closed and
    // appended to the list `copies` times (at least once), and the device's
    // font database is saved into the page's font file. 0; status 2 after
    // the failure reset when the store failed; status 2 with the page
    // appended once when the font file could not be saved.
    uint16_t storePage(GPageEnd& end, uint16_t copies = 1);
    // Puts a graphic or data into the page store; false, after the failure
    // reset, when there is none or it failed.
    bool spoolIntoPage(GCommand& command);
    // What filterCommand answers once the command is spooled or handled:
    // the command itself when the filter is not active; the document
    // composite (when there is one) in a document end's or first half's
    // place; a GNoCommand for everything else.
    GCommandPtr answerFor(RWCollectableId kind, GCommandPtr& cmd);
    // A GErrorCommand with the status in the failed command's place (the
    // command itself when none can be made).
    static GCommandPtr errorFor(uint16_t status, const GCommandPtr& failed);
    // Appends an entry, `times` times (at least once).
    void appendEntry(const GCommandPtr& page, uint16_t times = 1);
    // Appends a blank page made from `settings` (see blankPage) and counts
    // it; false when none could be made.
    bool appendBlank(GObject* settings);
    // Inserts the page composites of the entries [first, last) into the
    // document composite, in list order or backward.
    void replayEntries(std::size_t first, std::size_t last, bool backward);
    // Inserts one entry's page into the document composite once its store
    // is found whole (a store the caller checked last, `checked`, is not
    // read again: copies share one); a damaged page goes in as an error
    // command that stops the document downstream, and false is answered.
    bool replayWholePage(const GCommandPtr& page, const GCommand*& checked);
    // In duplex a sheet is two entries, front and back. With an odd number
    // of entries the last sheet gets a blank back (made from the last
    // page's start settings, and counted), so that whatever follows it
    // starts a sheet of its own; false when none could be made.
    bool padLastSheet();
    // The sheets the printer makes of the entries in list order: an entry
    // whose page start carries its own duplex off (or carries none in a
    // document whose duplex, `unsaid`, is off) is a sheet alone and ends an
    // open front; a duplex entry is the back of an open front, else the
    // front of a new sheet (open until a back comes).
    struct SheetSpan {
        std::size_t first, sides;
        bool openFront;
    };
    std::vector<SheetSpan> sheetsAsPrinted(int16_t unsaid = 1) const;
    // Whether the entry prints in duplex: its page start's own duplex, else
    // `unsaid`.
    bool entryInDuplex(std::size_t index, int16_t unsaid = 1) const;
    // Whether the entry draws nothing: a page start and end alone (a blank
    // back a filter before this one put in, or an empty page).
    bool entryIsBlank(std::size_t index) const;
    // Puts a blank back after an open front (made from its own page's
    // settings, and counted), so that no page lands on its back.
    void appendBlankBack(std::size_t front);
    // Puts the command into the document composite after what it holds.
    void appendToDocument(GCommand& command);
    // The end of spooling: the command goes into the document composite
    // after the pages; the device is forgotten, the list emptied and the
    // spooling flag cleared.
    void finishDocument(GCommand& end);
    // The same without putting a command in.
    void endSpooling();
    // A new empty document composite in place of any held one.
    void renewDocument();
    // The failure and abort reset: drops the list, the document composite
    // and the page store, clears the document fields, lets go of the spool
    // lock, stops spooling and deactivates.
    void resetFilter();
    // A page built here (a blank page): a composite of a page start over a
    // deep copy of `settings` (none when null) and a page end.
    static GCommandPtr blankPage(GObject* settings);
    // Empties the list (the entries' stores go with their last reference).
    void dropEntries() { pages_.clear(); }
    // The number of entries; the entry at an index.
    std::size_t entryCount() const { return pages_.size(); }
    const GCommandPtr& entryAt(std::size_t index) const { return pages_[index]; }

    int hasDocument() const { return document_ ? 1 : 0; }
    // The document composite (the filter keeps it).
    GCommand* documentComposite() const { return document_.get(); }
    GDevice* device() const { return device_; }
    void forgetDevice() { device_ = nullptr; }

    uint32_t pageCounter_ = 0;
    GSpoolLockHold lock_;

private:
    bool startSpooling(GDocumentStart& start, bool emptyList);
    bool openPageStore(GPageStart& start, uint32_t pageNumber, void (*beforeStart)(GSpoolingFilter&, GPageStart&));
    // Puts the page end into the store and closes it; false when the store
    // failed (or there is none).
    bool closePageStore(GPageEnd& end);
    // Saves the device's font database into the page's font file; false
    // when that failed.
    bool saveFontFile();
    // Drops what the document left: the list, the document composite and
    // the page store (its files go with it).
    void dropDocument();
    // Reserves a new spool file's name for the page; false when none can be
    // made in the temporary folder.
    bool reserveName(uint32_t pageNumber, const char16_t* extension, RWWString& path);
    // Names a new page of the document's pack (a new pack when there is
    // none or it is full); false when none can be made.
    bool namePage(uint32_t pageNumber, RWWString& path);
    GCommandPtr takeApart(GCommandPtr& incoming);

    const char16_t* pageExtension_;
    const char16_t* fontExtension_;
    RWWString directory_;
    RWWString fontFile_;
    std::vector<GCommandPtr> pages_;
    GCommandPtr document_;
    GCommandPtr store_;
    // The pack the next page goes into (held until the filter lets go).
    std::shared_ptr<RWFilePack> pack_;
    GDevice* device_ = nullptr;
    int32_t spooling_ = 0;
};

namespace filters {
// The radix-16 text of a 32-bit value: lower-case digits, no prefix, no
// leading zeros.
RWCString hexText(uint32_t value);
}  // namespace filters
