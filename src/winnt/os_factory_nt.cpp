/*
 * Gives the rest of the driver its NT objects and system services through one factory. The create
 * methods make devices, font helpers, locks and stream holders; others ask the engine for time and
 * files, or pass printer settings on by the printer's handle. State shared between callers
 * includes the random seed, the time bias, the engine version and the cached driver folder. The
 * bias and the version are handed in through their setters, and localTime and osVersion work with
 * the values held at that moment.
 */
#include "winnt/os_factory_nt.h"

#include <atomic>

#include <new>

#include "driver/device.h"
#include "driver/printer_data.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/font_metrics.h"
#include "fonts/font_repository_nt.h"
#include "framework/configuration.h"
#include "framework/locale_info.h"
#include "pipeline/peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "platform/os_version.h"
#include "platform/platform_ids.h"
#include "runtime/km_file.h"
#include "winnt/code_page_converter_nt.h"
#include "winnt/device_nt.h"
#include "winnt/error_device.h"
#include "winnt/printer_identity_nt.h"
#include "winnt/input_stream_nt.h"
#include "winnt/output_stream_nt.h"
#include "winnt/printer_data_accessor.h"
#include "winnt/printer_data_values.h"
#include "winnt/semaphore_nt.h"
#include "winnt/spooler_channel_nt.h"
#include "winnt/winnt_ids.h"

namespace {

// The driver-wide random seed; nothing guards it.
// Seeded and advanced by jobs on any thread.
std::atomic<uint32_t> g_seed{0};

char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool startsWithNoCase(const RWWString& text, const char16_t* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.length() || lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    }
    return true;
}

// Whether the engine would take the path: no drive or other ':', no ".."
// component, and a leading separator only before the system root.
bool isAcceptablePath(const RWWString& path) {
    if (path.isNull()) return false;
    if (path[0] == platform::kPathSeparator && !startsWithNoCase(path, winnt::kSystemRootPrefix)) return false;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final component is checked too:
    // "a/.." is refused, while "a..b" passes because its only component has four characters.
    for (std::size_t i = 0; i <= path.length(); ++i) {
        const bool end = i == path.length() || path[i] == platform::kPathSeparator || path[i] == u'/';
        if (i < path.length() && path[i] == u':') return false;
        if (!end) continue;
        if (i - start == 2 && path[start] == u'.' && path[start + 1] == u'.') return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

GOSFactoryNT::GOSFactoryNT() { makeFactoryLock(); }

GOSFactoryNT::~GOSFactoryNT() = default;

GOSFactory* GOSFactoryNT::create() {
    if (GOSFactory* factory = instance()) return factory;
    return new GOSFactoryNT;
}

// Without a printer the handle is null, and the setting helpers are called with that.
HANDLE GOSFactoryNT::printerHandleOf(GPrinterData* printer) { return printer ? printer->printerHandle() : nullptr; }

// --- Objects ----------------------------------------------------------------------------

GObject* GOSFactoryNT::createPrinterObject(uint32_t) { return nullptr; }

GDevice* GOSFactoryNT::createDevice(GPrinterIdentity* identity) {
    // The cast answers null both for a null identity and for one of another kind, so neither gives
    // a device.
    auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity);
    if (!nt) return nullptr;
    return new GDeviceNT(nt->printer(), nt->deviceName(), nt->driverName(), nt->portName(), nt->engineDevice());
}

GDevice* GOSFactoryNT::createErrorDevice(GDevice* device) {
    // Only a Windows device can be stood in for; without memory for the
    // error device the device stays as it is.
    auto* nt = dynamic_cast<GDeviceNT*>(device);
    if (!nt) return GOSFactory::createErrorDevice(device);
    GDevice* errorDevice = new GErrorDevice(nt);
    return errorDevice ? errorDevice : device;
}

GFontRepository* GOSFactoryNT::createFontDownloadTable(GDevice* device) {
    return new (std::nothrow) GFontRepositoryNT(device);
}

GBitmapFontManager* GOSFactoryNT::createBitmapFontManager() { return new GBitmapFontManagerNT; }

GFontMetrics* GOSFactoryNT::createFontMetrics() { return new GFontMetricsNT; }

GCodePageConverter* GOSFactoryNT::createCodePageConverter() { return new GCodePageConverterNT; }

GLocaleInfo* GOSFactoryNT::createLocaleInfo() { return new GLocaleInfo; }

GPrinterDataAccessor* GOSFactoryNT::createPrinterDataAccessor(void* printerHandle) {
    return new GPrinterDataAccessorNT(printerHandle, *this);
}

GOutputChannel* GOSFactoryNT::createOutputChannel(GDevice* device, const RWWString& portName, uint32_t) {
    GPrinterData* printer = device;
    // The device's own port name wins; the portName argument counts only when there is no device.
    return new GSpoolerChannelNT(printerHandleOf(printer), printer ? printer->portName() : portName);
}

GSemaphore* GOSFactoryNT::createLock() {
    GSemaphoreNT* lock = new GSemaphoreNT;
    // A lock that did not become valid is deleted, so the caller gets either a valid lock or null.
    if (lock && !lock->valid()) {
        delete lock;
        lock = nullptr;
    }
    return lock;
}

GObject* GOSFactoryNT::printerConfiguration(GPrinterData* printer) {
    GObject* root = printer ? printer->rootPeripheral() : nullptr;
    // Each step may find nothing; the null then runs through to the answer, since dynamic_cast
    // turns null into null.
    GObject* child = root ? root->findById(pipeline::kPrinterChainId) : nullptr;
    GPeripheral* peripheral = dynamic_cast<GPeripheral*>(child);
    return peripheral ? peripheral->configuration() : nullptr;
}

// --- Time, version, random numbers ---------------------------------------------------------

int32_t GOSFactoryNT::localTime(ENG_TIME_FIELDS& local, ENG_TIME_FIELDS& universal, int16_t& biasMinutes) {
    local = ENG_TIME_FIELDS{};
    universal = ENG_TIME_FIELDS{};
    // Read once, so that the bias reported and the bias applied agree even if setTimeBias runs
    // meanwhile.
    const int16_t bias = timeBias();
    biasMinutes = bias;
    ENG_TIME_FIELDS now{};
    EngQueryLocalTime(&now);
    local = now;
    local.usMilliseconds = 0;
    universal = local;
    // The universal clock time is the local one less the bias. With a bias of 330 and 03:10 the
    // parts are 3 - 5 = -2 and 10 - 30 = -20, which the carries turn into 21:40. Quotient and
    // remainder both take the sign of the bias, so a negative one adds.
    int hour = local.usHour - bias / winnt::kMinutesPerHour;
    int minute = local.usMinute - bias % winnt::kMinutesPerHour;
    // The remainder is less than an hour, so one carry in either direction is enough.
    if (minute < 0) {
        minute += winnt::kMinutesPerHour;
        --hour;
    } else if (minute >= winnt::kMinutesPerHour) {
        minute -= winnt::kMinutesPerHour;
        ++hour;
    }
    if (hour < 0) hour += winnt::kHoursPerDay;
    else if (hour >= winnt::kHoursPerDay) hour -= winnt::kHoursPerDay;
    universal.usHour = static_cast<USHORT>(hour);
    universal.usMinute = static_cast<USHORT>(minute);
    return 1;
}

void GOSFactoryNT::setTimeBias(int16_t minutes) { timeBias_.store(minutes, std::memory_order_relaxed); }

void GOSFactoryNT::setEngineVersion(uint32_t version) { engineVersion_.store(version, std::memory_order_relaxed); }

void GOSFactoryNT::osVersion(GOSVersion& record) {
    record.kind = platform::kOSKindNT;
    // Only two system versions are told apart here; the exact engine number goes out in
    // engineVersion.
    record.version = engineVersion() < winnt::kEngineVersionNT5 ? winnt::kSystemVersionNT4 : winnt::kSystemVersionNT5;
    record.engineVersion = engineVersion();
}

void GOSFactoryNT::seedRandom() {
    ENG_TIME_FIELDS now{};
    EngQueryLocalTime(&now);
    // Packs day, hour, minute, second and milliseconds into one word. The seed is shared, so this
    // restarts the sequence for every job that draws from it.
    g_seed = (uint32_t(now.usDay) << winnt::kSeedDayShift) | (uint32_t(now.usHour) << winnt::kSeedHourShift) |
             (uint32_t(now.usMinute) << winnt::kSeedMinuteShift) |
             (uint32_t(now.usSecond) << winnt::kSeedSecondShift) | uint32_t(now.usMilliseconds);
}

uint32_t GOSFactoryNT::nextRandom() {
    uint32_t seed = g_seed.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // When another thread advanced the seed first, the failed exchange reloads seed and the
        // step is worked out again, so no advance is lost.
        next = seed * winnt::kRandomMultiplier + winnt::kRandomIncrement;
    } while (!g_seed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
    return (next >> winnt::kRandomShift) & winnt::kRandomMask;
}

// --- Files and streams ------------------------------------------------------------------------

GStreamHolder* GOSFactoryNT::createMemoryInputStream(const void* buffer, uint32_t length, int kind) {
    return new GInputStreamNT(buffer, length, kind);
}

// A file that cannot be loaded still gives a holder; its stream() is null, and that is what the
// caller must test.
GStreamHolder* GOSFactoryNT::openInputFile(const RWWString& path, int kind) { return new GInputStreamNT(path, kind); }

GStreamHolder* GOSFactoryNT::createMemoryOutputStream(void* buffer, uint32_t capacity, int kind) {
    return new GOutputStreamNT(buffer, capacity, kind);
}

GStreamHolder* GOSFactoryNT::openOutputFile(const RWWString& path, int kind) {
    return new GOutputStreamNT(path, kind);
}

void GOSFactoryNT::printerDataFileName(RWWString& name, GPrinterData* printer) {
    const WCHAR* file = printer ? EngGetPrinterDataFileName(printer->engineDevice()) : nullptr;
    name = file ? RWWString(file) : RWWString();
}

void GOSFactoryNT::tempDirectory(RWWString& directory, GPrinterData* printer) {
    directory = winnt::printerDataString(printerHandleOf(printer), RWWString(winnt::kTempDirectoryValue),
                                         RWWString());
    // A stored setting with a drive, such as "D:\spool", or with a ".." component is replaced by
    // the default folder.
    if (!isAcceptablePath(directory)) directory = RWWString(winnt::kDefaultTempDirectory);
}

void GOSFactoryNT::driverFilePath(RWWString& path) {
    // The folder is looked up once and kept. A failed lookup leaves driverPath_ null, so the next
    // call asks the engine again.
    if (driverPath_.isNull()) {
        WCHAR file[MAX_PATH + 1] = {};
        if (EngGetFilePath(reinterpret_cast<HANDLE>(context()), &file)) {
            // The folder: what stands before the last separator.
            RWWString text(file);
            std::size_t cut = 0;
            // cut ends at the last separator, which is itself left off: "\a\b\drv.dll" gives
            // "\a\b".
            for (std::size_t i = 0; i < text.length(); ++i) {
                if (text[i] == pathSeparator()) cut = i;
            }
            driverPath_ = text.subString(0, cut);
        }
    }
    path = driverPath_;
}

int32_t GOSFactoryNT::isFileReadable(const RWWString& path) {
    // Loading serves as the test of readability; the module is freed at once, and nothing is read
    // from it.
    HANDLE module = EngLoadModule(path.data());
    if (!module) return 0;
    EngFreeModule(module);
    return 1;
}

// Opened for writing as it is: a missing file is not made and an empty one
// stays empty (a reserved temporary file must reach its user untouched).
int32_t GOSFactoryNT::isFileWritable(const RWWString& path) {
    HANDLE file = runtime::_wopen(path.data(), runtime::kOpenWrite, winnt::kOutputFilePermission);
    // This _wopen answers a handle, null on failure, not the -1 of the C runtime.
    if (!file) return 0;
    // Nothing was written through it: its close loses nothing.
    (void)runtime::_close(file);
    return 1;
}

// KMFileDeleteW answers 0 on success, the reverse of the 1 used here.
int32_t GOSFactoryNT::deleteFile(const RWWString& path) { return runtime::KMFileDeleteW(path.data()) == 0 ? 1 : 0; }

int32_t GOSFactoryNT::createFileExclusive(const RWWString& path) {
    // Create and exclusive together refuse a file that already exists, so 1 means this call made
    // it.
    HANDLE file = runtime::_wopen(path.data(), runtime::kOpenWrite | runtime::kOpenCreate | runtime::kOpenExclusive,
                                  winnt::kOutputFilePermission);
    if (!file) return 0;
    // Nothing was written through it: its close loses nothing.
    (void)runtime::_close(file);
    return 1;
}

// --- Printer data ------------------------------------------------------------------------------

int32_t GOSFactoryNT::setPrinterDataDword(GPrinterData* printer, const RWWString& name, uint32_t value) {
    // The winnt:: prefix is needed: without it the name would find this method instead of the free
    // function. The same holds for the five calls below.
    return winnt::setPrinterDataDword(printerHandleOf(printer), name, value);
}

int32_t GOSFactoryNT::setPrinterDataString(GPrinterData* printer, const RWWString& name, const RWWString& text) {
    return winnt::setPrinterDataString(printerHandleOf(printer), name, text);
}

int32_t GOSFactoryNT::setPrinterDataBlob(GPrinterData* printer, const RWWString& name, const void* data,
                                         uint32_t length) {
    return winnt::setPrinterDataBlob(printerHandleOf(printer), name, data, length);
}

uint32_t GOSFactoryNT::printerDataDword(GPrinterData* printer, const RWWString& name, uint32_t defaultValue) {
    return winnt::printerDataDword(printerHandleOf(printer), name, defaultValue);
}

void GOSFactoryNT::printerDataString(RWWString& text, GPrinterData* printer, const RWWString& name,
                                     const RWWString& defaultText) {
    text = winnt::printerDataString(printerHandleOf(printer), name, defaultText);
}

int32_t GOSFactoryNT::printerDataBlob(GPrinterData* printer, const RWWString& name, void* buffer, uint32_t capacity,
                                      uint32_t& length) {
    return winnt::printerDataBlob(printerHandleOf(printer), name, buffer, capacity, length);
}
