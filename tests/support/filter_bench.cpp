/*
 * Supplies filter tests with hand-built configurations, states and media, and with a printer whose
 * spool folder lies in a scratch store. Commands go through a filter and on to a downstream
 * peripheral in one call. SpoolPrinter then shows what reached the spool, merging the files of the
 * folder with the pages held inside pack files, so that a test can count pages wherever they ended
 * up.
 */
#include "support/filter_bench.h"

#include <algorithm>
#include <system_error>

#include "classlib/filemgr.h"
#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/bin.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/paper_handling_device.h"
#include "framework/tray.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"
#include "support/scratch_store.h"

namespace qvtest {

// Builds one input and one output device, each with its trays or bins under mode 1. The two trays
// differ in name, id, feed and last argument: the first passes -1 where the manual one passes
// `trayFeed`.
void addManualDuplexPath(GConfiguration& c, int16_t firstTray, int16_t manualTray, int32_t trayFeed) {
    c.insert(new GValueAttribute(2, driver::setting::kPrintOnBackSide));
    c.insert(new GValueAttribute(0, driver::setting::kDuplexUnit));
    auto* pool = new GAttributeComposite(driver::setting::kPaperHandlingPool);
    auto* input = new GPaperHandlingDevice("in", framework::kInputDevice, 0, 1, 0, 0, 1);
    auto* trays = new GAttributeComposite;
    trays->insert(new GTray("first", firstTray, 0, 0, -1, -1, nullptr, 1));
    trays->insert(new GTray("manual", manualTray, 0, 0, trayFeed, -1, nullptr, 2));
    input->addMode(1, trays);
    auto* output = new GPaperHandlingDevice("out", framework::kOutputDevice, 0, 1, 0, 0, 2);
    auto* bins = new GAttributeComposite;
    bins->insert(new GBin("upper", 1, 0, 0, -1, -1, 0, 0, 1));
    output->addMode(1, bins);
    pool->insert(input);
    pool->insert(output);
    c.insert(pool);
}

GState* settings(uint32_t id, std::initializer_list<std::pair<uint32_t, int16_t>> values, GObject* extra) {
    auto* s = new GState(id);
    // The pairs are written key first, but GValueAttribute takes the value first.
    for (const auto& [key, value] : values) s->insert(new GValueAttribute(value, key));
    if (extra) s->insert(extra);
    return s;
}

GMedia* pageMedia(const char* type, int16_t paperId) {
    auto* m = new GMedia();
    m->setId(driver::kAttrPageMedia);
    m->setMediaType(type);
    m->setPaperId(paperId);
    return m;
}

GCommandPtr sendThrough(GPeripheral& filter, GCommand* command, GPeripheral& downstream) {
    GCommandPtr out(filter.processCommand(command));
    // Downstream's answer is dropped at once. When the filter passes nothing on, downstream is not
    // called and the caller gets null.
    if (out) GCommandPtr(downstream.processCommand(out.get()));
    return out;
}

SpoolPrinter::SpoolPrinter() : store_(std::make_unique<ScratchStore>()) {
    // Without a scratch folder no printer is made, so callers check ready() before using the
    // handle or the folder.
    if (!ready()) return;
    QVEng_CreatePrinter("Printer");
    handle_ = QVEng_OpenPrinter("Printer");
    spool_ = store_->store() / "Spool" / "Printers";
    std::filesystem::create_directories(spool_);
}

SpoolPrinter::~SpoolPrinter() {
    // The printer is closed while the store it was created in still exists.
    if (handle_) QVEng_ClosePrinter(handle_);
    store_.reset();
}

bool SpoolPrinter::ready() const { return !store_->path().empty(); }

namespace {
// The last part of an engine or host path.
std::string lastPart(const std::string& path) {
    // Both separators count, so "a\b/c" gives "c"; a name without either is returned whole.
    const std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}
}  // namespace

std::vector<std::string> SpoolPrinter::folderFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(spool_, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<SpoolPrinter::PackedPage> SpoolPrinter::packedPages() const {
    std::vector<PackedPage> pages;
    for (const std::string& name : rwpack::pageNames()) {
        std::shared_ptr<RWPackExtent> extent = rwpack::find(name.c_str());
        // A listed name that no longer has an extent is skipped.
        if (!extent) continue;
        PackedPage page;
        page.name = lastPart(name);
        // Only the file name of the pack's path is kept and set under spool_, which makes it a
        // path the test can open.
        page.pack = spool_ / lastPart(rwpack::packPath(*extent));
        rwpack::placement(*extent, page.base, page.length);
        pages.push_back(page);
    }
    std::sort(pages.begin(), pages.end(), [](const PackedPage& a, const PackedPage& b) {
        // Pages of one pack end up side by side in the order of their offsets.
        return a.pack != b.pack ? a.pack < b.pack : a.base < b.base;
    });
    return pages;
}

std::vector<std::string> SpoolPrinter::spoolFiles() const {
    std::vector<std::string> names = folderFiles();
    for (const PackedPage& page : packedPages()) names.push_back(page.name);
    // Each list was appended in its own order, so the whole is sorted again; a name found in both
    // stays twice.
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t SpoolPrinter::countWithExtension(const char* extension) const {
    std::size_t n = 0;
    // The extension is compared with its dot: ".tmp" counts "a.tmp", "tmp" does not.
    for (const std::string& name : spoolFiles()) n += std::filesystem::path(name).extension() == extension;
    return n;
}

void SpoolPrinterTest::SetUp() {
    bench_ = std::make_unique<SpoolPrinter>();
    // A failed assertion returns from SetUp here, leaving printer_ and spool_ unassigned, and the
    // test body does not run.
    ASSERT_TRUE(bench_->ready());
    printer_ = bench_->handle();
    spool_ = bench_->spoolFolder();
}

void SpoolPrinterTest::TearDown() { bench_.reset(); }

}  // namespace qvtest
