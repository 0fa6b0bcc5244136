#include "filters/spooling_filter.h"

#include "classlib/filemgr.h"
#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/value_attribute.h"
#include "filters/filter_ids.h"
#include "filters/spooled_page.h"
#include "fonts/ftdtabse.h"
#include "framework/class_ids.h"
#include "framework/object_iterator.h"
#include "framework/string_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/no_command.h"
#include "graphics/null_command.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/command_composite_on_disk.h"
#include "platform/os_factory.h"
#include "platform/unicode.h"

#include <atomic>
#include <string>

namespace filters {

RWCString hexText(uint32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    char text[9];
    int at = 8;
    text[at] = '\0';
    do {
        text[--at] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return RWCString(text + at);
}

}  // namespace filters

namespace {

// An in-memory composite holding, at any depth, a command that starts,
// ends or breaks a document. Such a composite is never one page: it is an
// upstream spooler's whole document, or commands around it (a back
// cover's pages before the document end, the answers an upstream spooler
// gave in place of the commands it held), and what it holds comes in turn.
// Page stores on disk never hold one.
bool holdsDocumentBoundary(GCommand& composite) {
    if (composite.isA() != classid::GCommandComposite) return false;
    for (RWCollectableId kind : {classid::GDocumentStart, classid::GDocumentEnd, classid::GManualDuplexFirstHalf,
                                 classid::GJobAbort})
        if (composite.findByClass(kind) != nullptr) return true;
    return false;
}

// Whether the composite holds a command of the class, at any depth. A page
// gathered in memory may hold page stores, whose commands are on disk where
// findByClass does not look: a side an upstream spooler hands on as such a
// page is still a page.
bool holds(GCommand& composite, RWCollectableId classId) {
    if (composite.isA() == classid::GCommandCompositeOnDisk) return static_cast<bool>(composite.findRefByClass(classId));
    if (composite.findByClass(classId) != nullptr) return true;
    GOwnedIterator it(composite.createIterator());
    while (it && it->advance()) {
        auto* child = dynamic_cast<GCommand*>(it->current());
        if (child && child->asComposite() && holds(*child, classId)) return true;
    }
    return false;
}

// Whether an in-memory composite holds, at any depth, nothing but answers
// in place of held commands: what an upstream spooler leaves of a page
// start two layout filters wrapped in composites of their own. It carries
// nothing to take, page or not.
bool holdsNothing(GCommand& composite) {
    if (composite.isA() != classid::GCommandComposite) return false;
    GOwnedIterator it(composite.createIterator());
    while (it && it->advance()) {
        auto* child = dynamic_cast<GCommand*>(it->current());
        if (!child) return false;
        const RWCollectableId kind = child->isA();
        if (kind == classid::GNoCommand) continue;
        if (!holdsNothing(*child)) return false;
    }
    return true;
}

// The status of a page store that failed (why it did), else 0.
uint16_t storeFailure(GCommand& page) {
    if (page.isA() != classid::GCommandCompositeOnDisk) return 0;
    const auto& store = static_cast<GCommandCompositeOnDisk&>(page);
    return store.hasError() ? store.failureStatus() : 0;
}

// A page store about to be replayed holds the whole page: its file is there
// and readable, and its records run from the page start (after the stored
// payload) to the page end. A page whose file was emptied, removed or
// damaged while the job ran would otherwise print short or not at all.
// 0 when it is whole, else the status that says why not.
uint16_t pageFault(GCommand& page) {
    if (page.isA() != classid::GCommandCompositeOnDisk) return 0;
    std::vector<std::pair<RWCollectableId, uint32_t>> kinds;
    if (!static_cast<GCommandCompositeOnDisk&>(page).elementStore().topRecordKinds(kinds)) {
        const uint16_t why = storeFailure(page);
        return why ? why : filters::kSpoolDamaged;
    }
    std::size_t first = 0;
    while (first < kinds.size() && kinds[first].second == pipeline::kStoredPayloadId) ++first;
    const bool whole = first < kinds.size() && kinds[first].first == classid::GPageStart &&
                       kinds.back().first == classid::GPageEnd;
    return whole ? 0 : filters::kSpoolDamaged;
}

// The id of the process the driver runs in, through the engine's native
// routines (0 when they do not tell it).
uint32_t ownerProcess() {
    using CurrentProcessId = HANDLE (*)();
    static const CurrentProcessId routine = [] {
        HANDLE image = EngLoadImage(u"ntdll.dll");
        return image ? reinterpret_cast<CurrentProcessId>(EngFindImageProcAddress(image, "PsGetCurrentProcessId"))
                     : nullptr;
    }();
    return routine ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(routine())) : 0;
}

RWCString narrowPage(const RWWString& path) {
    RWCString narrow;
    wideToNarrow(path, narrow);
    return narrow;
}

void deleteSpoolFile(const RWWString& path) {
    if (path.isNull()) return;
    if (GOSFactory* factory = GOSFactory::instance()) factory->deleteFile(path);
}

}  // namespace

GSpoolingFilter::~GSpoolingFilter() { dropDocument(); }

bool GSpoolingFilter::equals(const GObject& other) const {
    return other.isA() == isA() && GPageFilter::equals(other);
}

void GSpoolingFilter::clearDocumentFields() {}
bool GSpoolingFilter::takesCompositeInput() const { return !spooling_; }
bool GSpoolingFilter::closesInputStores() const { return false; }

void GSpoolingFilter::takeInputPage(const GCommandPtr& page) {
    appendEntry(page);
    ++pageCounter_;
}

void GSpoolingFilter::takeInputOther(const GCommandPtr&) {}
void GSpoolingFilter::noteInputEnd(RWCollectableId) {}

GCommandPtr GSpoolingFilter::errorFor(uint16_t status, const GCommandPtr& failed) {
    auto* error = new GErrorCommand(status, failed.get());
    return error ? GCommandPtr(error) : failed;
}

uint32_t GSpoolingFilter::layoutFlags() { return spooling_ ? filters::kSpoolingLayoutFlag : 0; }

void GSpoolingFilter::reset() {
    dropDocument();
    clearDocumentFields();
    lock_.release();
    spooling_ = 0;
    device_ = nullptr;
    GPageFilter::reset();
}

// --- The document ----------------------------------------------------------------------------

void GSpoolingFilter::dropDocument() {
    pages_.clear();
    document_.reset();
    store_.reset();
    pack_.reset();
}

uint16_t GSpoolingFilter::onJobAbort(GJobAbort&) {
    resetFilter();
    return 0;
}

void GSpoolingFilter::resetFilter() {
    dropDocument();
    clearDocumentFields();
    lock_.release();
    spooling_ = 0;
    deactivate();
}

bool GSpoolingFilter::startSpooling(GDocumentStart& start, bool emptyList) {
    activate();
    spooling_ = 1;
    device_ = start.device();
    pageCounter_ = 0;
    document_.reset();
    store_.reset();
    pack_.reset();
    if (emptyList) pages_.clear();
    directory_ = RWWString();
    if (GOSFactory* factory = GOSFactory::instance()) factory->tempDirectory(directory_, device_);
    auto* document = new GCommandComposite(0u);
    if (!document) return false;
    document_ = GCommandPtr(document);
    document->insert(&start);
    return document->entries() == 1;
}

uint16_t GSpoolingFilter::spoolDocument(GDocumentStart& start, bool emptyList) {
    if (startSpooling(start, emptyList)) return 0;
    resetFilter();
    return filters::kSpoolFailed;
}

void GSpoolingFilter::renewDocument() {
    auto* document = new GCommandComposite(0u);
    document_ = document ? GCommandPtr(document) : GCommandPtr();
}

void GSpoolingFilter::appendToDocument(GCommand& command) {
    if (document_) document_->insert(&command);
}

void GSpoolingFilter::finishDocument(GCommand& end) {
    appendToDocument(end);
    endSpooling();
}

void GSpoolingFilter::endSpooling() {
    device_ = nullptr;
    pack_.reset();
    pages_.clear();
    spooling_ = 0;
}

void GSpoolingFilter::replayEntries(std::size_t first, std::size_t last, bool backward) {
    if (!document_) return;
    if (last > pages_.size()) last = pages_.size();
    if (first >= last) return;
    // Copies share one store: each is checked once.
    const GCommand* checked = nullptr;
    for (std::size_t n = 0; n < last - first; ++n) {
        const GCommandPtr& page = pages_[backward ? last - 1 - n : first + n];
        if (page && !replayWholePage(page, checked)) return;
    }
}

bool GSpoolingFilter::replayWholePage(const GCommandPtr& page, const GCommand*& checked) {
    if (!document_ || !page) return true;
    const uint16_t fault = page.get() != checked ? pageFault(*page) : 0;
    if (fault) {
        // The document stops here downstream, and the device reports the
        // job failed with the reason.
        document_->insert(errorFor(fault, page).get());
        return false;
    }
    checked = page.get();
    document_->insert(page.get());
    return true;
}

bool GSpoolingFilter::entryInDuplex(std::size_t index, int16_t unsaid) const {
    if (index >= pages_.size()) return false;
    const filters::SpooledPageStart start(pages_[index]);
    int16_t duplex = unsaid;
    if (start.start) framework::findValue(start.start->payload(), driver::kAttrDuplex, duplex);
    return duplex != 0;
}

std::vector<GSpoolingFilter::SheetSpan> GSpoolingFilter::sheetsAsPrinted(int16_t unsaid) const {
    std::vector<SheetSpan> sheets;
    bool open = false;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (!entryInDuplex(i, unsaid)) {
            sheets.push_back({i, 1, false});
            open = false;
        } else if (open) {
            sheets.back().sides = 2;
            sheets.back().openFront = false;
            open = false;
        } else {
            sheets.push_back({i, 1, true});
            open = true;
        }
    }
    return sheets;
}

bool GSpoolingFilter::entryIsBlank(std::size_t index) const {
    if (index >= pages_.size() || !pages_[index]) return false;
    GCommand& page = *pages_[index];
    auto nothing = [](RWCollectableId kind) {
        return kind == classid::GPageStart || kind == classid::GPageEnd || kind == classid::GNoCommand ||
               kind == classid::GNullCommand;
    };
    if (page.isA() == classid::GCommandCompositeOnDisk) {
        std::vector<std::pair<RWCollectableId, uint32_t>> kinds;
        if (!static_cast<GCommandCompositeOnDisk&>(page).elementStore().topRecordKinds(kinds)) return false;
        for (const auto& [kind, id] : kinds)
            if (id != pipeline::kStoredPayloadId && !nothing(kind)) return false;
        return true;
    }
    if (page.isA() != classid::GCommandComposite) return false;
    GOwnedIterator it(page.createIterator());
    while (it && it->advance()) {
        auto* child = dynamic_cast<GCommand*>(it->current());
        if (!child || !nothing(child->isA())) return false;
    }
    return true;
}

void GSpoolingFilter::appendBlankBack(std::size_t front) {
    if (front >= pages_.size()) return;
    const filters::SpooledPageStart start(pages_[front]);
    GCommandPtr blank = blankPage(start.start ? start.start->payload() : nullptr);
    if (!blank) return;
    appendToDocument(*blank);
    ++pageCounter_;
}

bool GSpoolingFilter::padLastSheet() {
    if (pages_.empty() || pages_.size() % 2 == 0) return true;
    const filters::SpooledPageStart last(pages_.back());
    return appendBlank(last.start ? last.start->payload() : nullptr);
}

void GSpoolingFilter::appendEntry(const GCommandPtr& page, uint16_t times) {
    pages_.push_back(page);
    for (uint16_t n = 1; n < times; ++n) pages_.push_back(page);
}

bool GSpoolingFilter::appendBlank(GObject* settings) {
    GCommandPtr blank = blankPage(settings);
    if (!blank) return false;
    pages_.push_back(blank);
    ++pageCounter_;
    return true;
}

GCommandPtr GSpoolingFilter::blankPage(GObject* settings) {
    auto* page = new GCommandComposite(0u);
    if (!page) return GCommandPtr();
    GCommandPtr hold(page);
    GState* copy = settings ? dynamic_cast<GState*>(settings->deepCopy()) : nullptr;
    if (settings && !copy) return GCommandPtr();
    auto* start = new GPageStart(copy, 0);
    auto* end = new GPageEnd(0u);
    if (!start || !end) {
        delete start;
        delete end;
        return GCommandPtr();
    }
    page->insert(start);
    page->insert(end);
    return hold;
}

// --- Page stores -----------------------------------------------------------------------------

bool GSpoolingFilter::reserveName(uint32_t pageNumber, const char16_t* extension, RWWString& path) {
    path = RWWString();
    GOSFactory* factory = GOSFactory::instance();
    if (!factory || directory_.isNull()) return false;
    const uint32_t handle = device_ ? static_cast<uint32_t>(device_->enableRecordValue()) : 0;
    RWWString name, owner;
    const uint32_t process = ownerProcess();
    if (!narrowToWide(filters::hexText(pageNumber ^ handle), name) ||
        !narrowToWide(RWCString(std::to_string(process)), owner))
        return false;
    name += RWWString(filters::kSpoolNameOwnerMark);
    name += owner;
    name += RWWString(filters::kSpoolNameRandomPart);
    name += RWWString(extension);
    // The name is reserved by creating its file for writing: that it can be
    // written is known without opening it once more.
    return factory->uniqueTempFileName(path, directory_, name, 0) != 0;
}

bool GSpoolingFilter::namePage(uint32_t pageNumber, RWWString& path) {
    path = RWWString();
    // A pack removed under the job leaves its pages to fail when they are
    // read; the pages to come go into a new one.
    if (pack_ && (pack_->bytes() > filters::kSpoolPackBytes || !RWFile::Exists(pack_->path().c_str()))) pack_.reset();
    if (!pack_) {
        RWWString packFile;
        RWCString narrowPack;
        if (!reserveName(pageNumber, filters::kSpoolPackExtension, packFile)) return false;
        if (!wideToNarrow(packFile, narrowPack) || !(pack_ = RWFilePack::create(narrowPack.str()))) {
            deleteSpoolFile(packFile);
            return false;
        }
    }
    // The pack's name with the page count in front and the page extension
    // in place of the pack's: the owner and random parts stay, so a font
    // file named after the page is swept with the pack when its job was
    // killed. The count is the process's, never taken twice, so the name is
    // this page's alone however many packs come and go.
    static std::atomic<uint32_t> pagesNamed{0};
    const std::string& pack = pack_->path();
    const std::size_t slash = pack.find_last_of("\\/");
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t owner = pack.find('-', fileStart);
    const std::size_t dot = pack.rfind('.');
    if (owner == std::string::npos || dot == std::string::npos || dot < owner) return false;
    RWCString name(pack.substr(0, fileStart));
    name += filters::hexText(++pagesNamed);
    name += RWCString(pack.substr(owner, dot - owner));
    RWWString wide;
    if (!narrowToWide(name, wide)) return false;
    wide += RWWString(pageExtension_);
    RWCString narrow;
    if (!wideToNarrow(wide, narrow) || !pack_->addPage(narrow.str())) return false;
    path = wide;
    return true;
}

bool GSpoolingFilter::openPageStore(GPageStart& start, uint32_t pageNumber,
                                    void (*beforeStart)(GSpoolingFilter&, GPageStart&)) {
    store_.reset();
    RWWString pageFile;
    if (!namePage(pageNumber, pageFile)) return false;
    // The page's font file is named after its page, whose name is this
    // page's alone: it is made only if the page's fonts are saved into it
    // (most pages use the fonts of an earlier page's file).
    const RWWString pageExtension(pageExtension_);
    fontFile_ = pageFile.subString(0, pageFile.length() - pageExtension.length());
    fontFile_ += RWWString(fontExtension_);

    RWCString narrowFontFile;
    wideToNarrow(fontFile_, narrowFontFile);
    const uint32_t handle = device_ ? static_cast<uint32_t>(device_->enableRecordValue()) : 0;
    auto* payload = new GGraphicBundle();
    auto* fontPath = new GStringAttribute(narrowFontFile, pipeline::kFontDatabasePathId);
    auto* owner = new GStringAttribute(filters::hexText(handle), pipeline::kFontDatabaseDeviceId);
    auto* store = new GCommandCompositeOnDisk(pageFile, 1, 0);
    if (!payload || !fontPath || !owner || !store) {
        delete payload;
        delete fontPath;
        delete owner;
        delete store;
        // The page has no store to take it away (one left behind goes with
        // the spool folder's sweep).
        (void)RWFile::Remove(narrowPage(pageFile).data());
        return false;
    }
    payload->insert(fontPath);
    payload->insert(owner);
    store_ = GCommandPtr(store);
    store->setPayload(payload);
    if (beforeStart) beforeStart(*this, start);
    if (!store->hasError()) store->insertRef(GObjectPtr(&start));
    if (!store->hasError()) {
        auto* marker = new GNullCommand(0u);
        if (!marker) return false;
        store->insertRef(GObjectPtr(marker));
    }
    return !store->hasError();
}

uint16_t GSpoolingFilter::spoolPage(GPageStart& start, uint32_t pageNumber,
                                    void (*beforeStart)(GSpoolingFilter&, GPageStart&)) {
    if (openPageStore(start, pageNumber, beforeStart)) return 0;
    resetFilter();
    return filters::kSpoolFailed;
}

uint16_t GSpoolingFilter::storePage(GPageEnd& end, uint16_t copies) {
    if (!closePageStore(end)) {
        resetFilter();
        return filters::kSpoolFailed;
    }
    // The list holds the store from now on.
    GCommandPtr page = std::move(store_);
    if (!saveFontFile()) {
        appendEntry(page);
        return filters::kSpoolFailed;
    }
    appendEntry(page, copies);
    return 0;
}

bool GSpoolingFilter::spoolIntoPage(GCommand& command) {
    auto* store = static_cast<GCommandCompositeOnDisk*>(store_.get());
    if (store && !store->hasError()) store->insertRef(GObjectPtr(&command));
    if (store && !store->hasError()) return true;
    resetFilter();
    return false;
}

bool GSpoolingFilter::closePageStore(GPageEnd& end) {
    auto* store = static_cast<GCommandCompositeOnDisk*>(store_.get());
    if (!store || store->hasError()) return false;
    store->insertRef(GObjectPtr(&end));
    store->close();
    return !store->hasError();
}

bool GSpoolingFilter::saveFontFile() {
    GFontDatabase* database = device_ ? device_->fontDatabase() : nullptr;
    // Without a font database the page holds no font that would need one.
    if (!database) return true;
    // The database deletes the file at the job's end, also when writing it
    // failed.
    if (database->saveToFile(fontFile_) == 1) return true;
    deleteSpoolFile(fontFile_);
    return false;
}


// --- Commands --------------------------------------------------------------------------------

GCommandPtr GSpoolingFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    // A filter that does not spool (it handed its pages on at a first half)
    // holds nothing back: the rest of the document goes on as it comes.
    if (!spooling_ && kind != classid::GDocumentStart && kind != classid::GJobAbort) return cmd;
    if (kind == classid::GPassThroughCommand) {
        // Raw data for the printer keeps its place: within the page being
        // spooled, or, outside a page, with the document's beginning. It is
        // held past the call that gave it, so it takes its own bytes.
        auto* data = static_cast<GPassThroughCommand*>(cmd.get());
        if (!data->copyData()) {
            resetFilter();
            return errorFor(filters::kSpoolFailed, cmd);
        }
        if (!store_) {
            // No document to keep it with: it goes on as it came.
            if (!document_) return cmd;
            auto* document = static_cast<GCommandComposite*>(document_.get());
            const std::size_t before = document->entries();
            document->insert(cmd.get());
            if (document->entries() != before + 1) {
                resetFilter();
                return errorFor(filters::kSpoolFailed, cmd);
            }
            auto* held = new GNoCommand(0u);
            return held ? GCommandPtr(held) : errorFor(filters::kSpoolFailed, cmd);
        }
    }
    if (cmd->isKindOf(classid::GGraphic) || kind == classid::GNullCommand || kind == classid::GPassThroughCommand) {
        if (!spoolIntoPage(*cmd)) return errorFor(filters::kSpoolFailed, cmd);
    } else {
        const uint16_t status = cmd->accept(*this);
        if (status) return errorFor(status, cmd);
    }
    return answerFor(kind, cmd);
}

GCommandPtr GSpoolingFilter::answerFor(RWCollectableId kind, GCommandPtr& cmd) {
    if (!isActive()) return cmd;
    if (kind == classid::GDocumentEnd || kind == classid::GManualDuplexFirstHalf) {
        if (!document_) return cmd;
        GCommandPtr whole = document_;
        document_.reset();
        return whole;
    }
    auto* held = new GNoCommand(0u);
    return held ? GCommandPtr(held) : errorFor(filters::kSpoolFailed, cmd);
}

GCommand* GSpoolingFilter::processCommand(GCommand* cmd) {
    if (!cmd || !isActive() || cmd->isA() != classid::GCommandComposite || !takesCompositeInput())
        return GPageFilter::processCommand(cmd);
    GCommandPtr command(cmd);
    command = takeApart(command);
    GCommand* result = command.get();
    command.release();
    return result;
}

GCommandPtr GSpoolingFilter::takeApart(GCommandPtr& incoming) {
    // The walk goes into every composite that holds a document's start,
    // end or break (an upstream spooler's document that a later stage put
    // into a composite of its own, a back cover's pages before the document
    // end, at any depth): its children are taken as if they came directly,
    // never the composite as one page, which would take the document end
    // with it and leave the document unfinished, printing nothing.
    std::vector<GOwnedIterator> walks;
    walks.emplace_back(incoming->createIterator());
    if (!walks.back()) return incoming;
    GCommandPtr gathering;
    bool tookPages = false;
    // A page gathered from loose commands, its first one in: false when no
    // memory is left for it.
    auto startGathering = [&gathering](GCommand* first) {
        auto* gather = new GCommandComposite(0u);
        if (!gather) return false;
        gathering = GCommandPtr(gather);
        gather->insert(first);
        return true;
    };
    while (isActive() && !walks.empty()) {
        if (!walks.back()->advance()) {
            walks.pop_back();
            continue;
        }
        GOwnedIterator& it = walks.back();
        GCommandPtr child(dynamic_cast<GCommand*>(it->current()));
        if (!child) continue;
        const RWCollectableId kind = child->isA();
        if (holdsDocumentBoundary(*child)) {
            if (GOwnedIterator inner{child->createIterator()}) walks.push_back(std::move(inner));
            continue;
        }
        if (kind == classid::GDocumentStart) {
            filterCommand(child);
            continue;
        }
        // An upstream stage failed (a page store it replays was damaged,
        // or it could not spool): the document stops there, and so it does
        // here. What this filter holds goes, and the error goes on to the
        // device, which fails the job with it.
        if (kind == classid::GErrorCommand) {
            resetFilter();
            return child;
        }
        if (kind == classid::GDocumentEnd || kind == classid::GJobAbort || kind == classid::GManualDuplexFirstHalf) {
            const bool hadDocument = document_ || kind == classid::GJobAbort;
            GCommandPtr result = filterCommand(child);
            noteInputEnd(kind);
            // Nothing to hand on in the document's place (no document was
            // spooled here): the incoming document goes on whole rather than
            // its end alone.
            if (!hadDocument && result.get() == child.get()) {
                pages_.clear();
                return incoming;
            }
            return result;
        }
        // A page start and end met alone (a page a stage made in memory,
        // as the back cover's) bound a page gathered from what is between.
        if (kind == classid::GPageStart && !gathering) {
            if (!startGathering(child.get())) {
                resetFilter();
                return errorFor(filters::kSpoolFailed, incoming);
            }
            continue;
        }
        if (kind == classid::GPageEnd && gathering) {
            gathering->insert(child.get());
            takeInputPage(gathering);
            gathering.reset();
            tookPages = true;
            continue;
        }
        if (kind != classid::GCommandComposite && kind != classid::GCommandCompositeOnDisk) {
            if (gathering) {
                gathering->insert(child.get());
            } else if (kind == classid::GPassThroughCommand && spooling_) {
                // Data between the pages stays with the document.
                GCommandPtr result = filterCommand(child);
                if (result && result->isA() == classid::GErrorCommand) return result;
            }
            continue;
        }
        if (!gathering && holdsNothing(*child)) continue;
        const bool hasEnd = holds(*child, classid::GPageEnd);
        // A page store that cannot be read (its file gone or damaged, or no
        // descriptor or memory left to open it) is still a page: taken for
        // something else, it would be left out and the job print without
        // it. The document stops here with the reason.
        if (const uint16_t why = storeFailure(*child)) {
            resetFilter();
            return errorFor(why, incoming);
        }
        if (gathering) {
            gathering->insert(child.get());
            if (hasEnd) {
                takeInputPage(gathering);
                gathering.reset();
                tookPages = true;
            }
        } else if (holds(*child, classid::GPageStart)) {
            if (hasEnd) {
                takeInputPage(child);
                tookPages = true;
            } else if (!startGathering(child.get())) {
                resetFilter();
                return errorFor(filters::kSpoolFailed, incoming);
            }
        } else {
            takeInputOther(child);
        }
        if (kind == classid::GCommandCompositeOnDisk && closesInputStores())
            static_cast<GCommandCompositeOnDisk*>(child.get())->close();
    }
    if (!isActive()) return incoming;
    // The pages are held here until the document's end.
    if (tookPages || spooling_) {
        auto* held = new GNoCommand(0u);
        return held ? GCommandPtr(held) : errorFor(filters::kSpoolFailed, incoming);
    }
    return incoming;
}
