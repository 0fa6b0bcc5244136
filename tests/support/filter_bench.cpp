#include "support/filter_bench.h"

#include <algorithm>
#include <system_error>

#include "driver/driver_ids.h"
#include "framework/media.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"
#include "support/scratch_store.h"

namespace qvtest {

GState* settings(uint32_t id, std::initializer_list<std::pair<uint32_t, int16_t>> values, GObject* extra) {
    auto* s = new GState(id);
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
    if (out) GCommandPtr(downstream.processCommand(out.get()));
    return out;
}

SpoolPrinter::SpoolPrinter() : store_(std::make_unique<ScratchStore>()) {
    if (!ready()) return;
    QVEng_CreatePrinter("Printer");
    handle_ = QVEng_OpenPrinter("Printer");
    spool_ = store_->store() / "Spool" / "Printers";
    std::filesystem::create_directories(spool_);
}

SpoolPrinter::~SpoolPrinter() {
    if (handle_) QVEng_ClosePrinter(handle_);
    store_.reset();
}

bool SpoolPrinter::ready() const { return !store_->path().empty(); }

std::vector<std::string> SpoolPrinter::spoolFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(spool_, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t SpoolPrinter::countWithExtension(const char* extension) const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(spool_, ec)) n += entry.path().extension() == extension;
    return n;
}

void SpoolPrinterTest::SetUp() {
    bench_ = std::make_unique<SpoolPrinter>();
    ASSERT_TRUE(bench_->ready());
    printer_ = bench_->handle();
    spool_ = bench_->spoolFolder();
}

void SpoolPrinterTest::TearDown() { bench_.reset(); }

}  // namespace qvtest
