/*
 * Keeps the current GOSFactory, sends the run time's error reports to it, and supplies the
 * services that can be built without knowing the platform. Most virtual operations here give a
 * neutral answer, such as null, 0 or the caller's default, which a platform layer overrides. Lock
 * creation, temporary names and the storing and restoring of objects are written on top of those
 * operations, so they follow whatever the override does. With the neutral answers alone they fail
 * in an orderly way: no name, no stored value, no object. Making a factory replaces the one before
 * it.
 */
#include "platform/os_factory.h"

#include <atomic>
#include <new>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/vstream.h"
#include "framework/object.h"
#include "framework/value_attribute.h"
#include "platform/os_version.h"
#include "platform/platform_ids.h"
#include "platform/settings_codec.h"
#include "runtime/heap.h"
#include "runtime/report_error.h"
#include "runtime/runtime.h"
#include "runtime/runtime_ids.h"

namespace {

// Set by the constructor and cleared by the destructor of the factory it names; instance() and
// routeToFactory() read it.
std::atomic<GOSFactory*> g_factory{nullptr};
// Whether the exit callback that deletes the factory is registered in the
// current run of the run time.
bool g_factoryExitRegistered = false;
// The run time's reporter from before the factory took the reports over.
runtime::ErrorReporter g_previousReporter = nullptr;

void deleteFactoryAtUnload() {
    // The destructor clears g_factory itself, so nothing is stored here. Resetting the flag lets a
    // factory made in a later run register the callback again.
    delete g_factory.load();
    g_factoryExitRegistered = false;
}

void routeToFactory(int severity, uint16_t errorId, const char* sourceFile, int line, const char* text) {
    // One load serves both the test and the call, so the pointer used is the one tested. Reports
    // that arrive while there is no factory still reach the default reporter.
    if (GOSFactory* factory = g_factory.load())
        factory->reportError(severity, errorId, sourceFile, line, text);
    else
        runtime::defaultReportError(severity, errorId, sourceFile, line, text);
}

// A random digit or capital letter.
char16_t randomNameCharacter(uint32_t random) {
    // Remainders below 10 become digits and the others letters: 7 gives '7', 10 gives 'A' and 12
    // gives 'C'.
    const uint32_t r = random % platform::kRandomCharacterRange;
    return r < 10 ? static_cast<char16_t>(u'0' + r) : static_cast<char16_t>(u'A' + (r - 10));
}

// The mode a storage-mode node holds: the value of a 16-bit value attribute.
int16_t storageModeOf(GObject* node) {
    // A missing node or one of another class means the plain object stream, so a configuration
    // without the setting still stores and restores.
    const auto* setting = node && node->isA() == classid::GValueAttribute ? dynamic_cast<GValueAttribute*>(node)
                                                                          : nullptr;
    return setting ? setting->value() : platform::kStorageModeObjectStream;
}

// The value of this name stays in the object-stream form even in codec mode; storeObject() and
// restoreObject() both ask here so that they agree.
bool isBinPool(const RWWString& name) { return name == RWWString(platform::kBinPoolValueName); }

// Memory that the factory hands out and takes back, for one scope.
class ScopedBlock {
public:
    // The block goes back through the factory that gave it, which keeps an overridden allocate()
    // and release() paired. get() is null when the allocation failed, so users test it first.
    ScopedBlock(GOSFactory& factory, std::size_t size) : factory_(factory), block_(factory.allocate(size)) {}
    ~ScopedBlock() { factory_.release(block_); }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    void* get() const { return block_; }
    uint8_t* bytes() const { return static_cast<uint8_t*>(block_); }

private:
    GOSFactory& factory_;
    void* block_;
};

// A stream holder for one scope.
struct ScopedHolder {
    // Owned, and may be null. Declare it after the ScopedBlock its stream works in: locals are
    // destroyed in reverse order, so the stream goes before its memory.
    GStreamHolder* holder;
    ~ScopedHolder() { delete holder; }
};

}  // namespace

// --- Stream holders ------------------------------------------------------------------

GStreamHolder::~GStreamHolder() = default;

RWvios* GStreamHolder::stream() { return nullptr; }

uint64_t GStreamHolder::position() { return 0; }

bool GStreamHolder::seek(uint64_t) { return false; }

// The cast answers null both for a holder without a stream and for one whose stream only reads, so
// callers have a single test to make.
RWvostream* GStreamHolder::outputStream() { return dynamic_cast<RWvostream*>(stream()); }

RWvistream* GStreamHolder::inputStream() { return dynamic_cast<RWvistream*>(stream()); }

GMemoryOutputStreamHolder::GMemoryOutputStreamHolder(void* buffer, std::size_t capacity, int kind) {
    if (!buffer) return;
    // An unknown kind, like a null buffer or a failed allocation, yields no stream; the
    // constructor can't report it, so callers learn it from stream() or outputStream(). Both
    // binary kinds get the same stream class.
    if (kind == platform::kStreamPortable)
        stream_ = new (std::nothrow) RWpostream(buffer, capacity);
    else if (kind == platform::kStreamBinary || kind == platform::kStreamBinaryTagged)
        stream_ = new (std::nothrow) RWbostream(buffer, capacity);
}

GMemoryOutputStreamHolder::~GMemoryOutputStreamHolder() { delete stream_; }

RWvios* GMemoryOutputStreamHolder::stream() { return stream_; }

uint64_t GMemoryOutputStreamHolder::position() { return stream_ ? stream_->tell() : 0; }

// False without a stream, matching position(), which then answers 0.
bool GMemoryOutputStreamHolder::seek(uint64_t position) { return stream_ && stream_->seekTo(position); }

GMemoryInputStreamHolder::GMemoryInputStreamHolder(const void* bytes, std::size_t length, int kind) {
    if (!bytes) return;
    // The kind must match the one the bytes were written with, since portable and binary data are
    // read by different stream classes.
    if (kind == platform::kStreamPortable)
        stream_ = new (std::nothrow) RWpistream(bytes, length);
    else if (kind == platform::kStreamBinary || kind == platform::kStreamBinaryTagged)
        stream_ = new (std::nothrow) RWbistream(bytes, length);
}

GMemoryInputStreamHolder::~GMemoryInputStreamHolder() { delete stream_; }

// The holder keeps ownership: the pointer is good only as long as the holder lives.
RWvios* GMemoryInputStreamHolder::stream() { return stream_; }

uint64_t GMemoryInputStreamHolder::position() { return stream_ ? stream_->tell() : 0; }

// --- Life of the factory ------------------------------------------------------------------

GOSFactory::GOSFactory() : codec_(new GSettingsCodec) {
    // One factory at a time: the one made before goes (its destructor hands
    // the error reports back, so they are taken over again below).
    delete g_factory.load();
    // Recorded only after the old factory is gone. Were it stored earlier, the old destructor
    // would no longer find itself in g_factory and would not restore the reporter, and the next
    // line would then save routeToFactory as its own predecessor.
    g_factory.store(this);
    g_previousReporter = runtime::setErrorReporter(&routeToFactory);
    // One registration per run is enough, because the callback deletes whichever factory is
    // current at that time, not the one that registered it.
    if (!g_factoryExitRegistered && runtime::runtimeRunning() && runtime::atexit(&deleteFactoryAtUnload) == 0)
        g_factoryExitRegistered = true;
}

GOSFactory::~GOSFactory() {
    // compare_exchange_strong writes the value it found into its first argument when the
    // comparison fails, so it needs a variable of its own here.
    GOSFactory* self = this;
    // Only the recorded factory gives the reports back. Clearing g_factory comes first, so a
    // report arriving before the reporter is restored goes to the default one instead of a factory
    // being destroyed.
    if (g_factory.compare_exchange_strong(self, nullptr)) {
        runtime::setErrorReporter(g_previousReporter);
        g_previousReporter = nullptr;
    }
    factoryLock_.destroy();
    delete codec_;
}

GOSFactory* GOSFactory::instance() { return g_factory.load(); }

void GOSFactory::makeFactoryLock() {
    // The cell is filled once and kept until the destructor. The base createLock() answers null,
    // and createLockOnce() then goes on without a factory lock.
    if (factoryLock_.isEmpty()) factoryLock_.fill(createLock());
}

void GOSFactory::setSettingsCodec(GSettingsCodec* codec) {
    // Handing in the codec already held must change nothing; without this test it would be deleted
    // and then kept.
    if (codec == codec_) return;
    delete codec_;
    // The factory now owns the codec and deletes it at the next change or at its own end. Null is
    // allowed: in codec mode objects are then neither written nor read.
    codec_ = codec;
}

// --- Operations the platform layer supplies: the neutral answers ------------------------

GObject* GOSFactory::createPrinterObject(uint32_t) { return nullptr; }
GDevice* GOSFactory::createDevice(GPrinterIdentity*) { return nullptr; }
// The device given is handed back unchanged, so a caller must allow for the result being the same
// object.
GDevice* GOSFactory::createErrorDevice(GDevice* device) { return device; }
GFontRepository* GOSFactory::createFontDownloadTable(GDevice*) { return nullptr; }

int32_t GOSFactory::localTime(ENG_TIME_FIELDS& local, ENG_TIME_FIELDS& universal, int16_t& biasMinutes) {
    // The outputs are cleared even though the answer is 0, so a caller that ignores it reads zeros
    // and not leftovers.
    local = ENG_TIME_FIELDS{};
    universal = ENG_TIME_FIELDS{};
    biasMinutes = 0;
    return 0;
}

void GOSFactory::setTimeBias(int16_t) {}
GOutputChannel* GOSFactory::createOutputChannel(GDevice*, const RWWString&, uint32_t) { return nullptr; }
void GOSFactory::osVersion(GOSVersion& record) { record.query(); }
GBitmapFontManager* GOSFactory::createBitmapFontManager() { return nullptr; }
GFontMetrics* GOSFactory::createFontMetrics() { return nullptr; }
GCodePageConverter* GOSFactory::createCodePageConverter() { return nullptr; }
GStreamHolder* GOSFactory::createMemoryInputStream(const void*, uint32_t, int) { return nullptr; }
GStreamHolder* GOSFactory::openInputFile(const RWWString&, int) { return nullptr; }
GStreamHolder* GOSFactory::createMemoryOutputStream(void*, uint32_t, int) { return nullptr; }
GStreamHolder* GOSFactory::openOutputFile(const RWWString&, int) { return nullptr; }
void GOSFactory::setContext(uintptr_t context) { context_ = context; }
uintptr_t GOSFactory::context() const { return context_; }
void GOSFactory::printerDataFileName(RWWString& name, GPrinterData*) { name = RWWString(); }
GLocaleInfo* GOSFactory::createLocaleInfo() { return nullptr; }
void GOSFactory::tempDirectory(RWWString& directory, GPrinterData*) { directory = RWWString(); }
void GOSFactory::driverFilePath(RWWString& path) { path = driverPath_; }
void GOSFactory::seedRandom() {}
uint32_t GOSFactory::nextRandom() { return 0; }
int32_t GOSFactory::isFileReadable(const RWWString&) { return 0; }
int32_t GOSFactory::isFileWritable(const RWWString&) { return 0; }
char16_t GOSFactory::pathSeparator() const { return platform::kPathSeparator; }
void GOSFactory::tempFileTemplate(RWWString& fileTemplate) const {
    fileTemplate = RWWString(platform::kTempFileTemplate);
}
// A platform layer that overrides this must override release() too, as the memory handed out here
// is freed there.
void* GOSFactory::allocate(std::size_t size) { return runtime::malloc(size); }
void GOSFactory::release(void* memory) {
    if (memory) runtime::free(memory);
}
void GOSFactory::setEngineVersion(uint32_t) {}
GPrinterDataAccessor* GOSFactory::createPrinterDataAccessor(void*) { return nullptr; }
int32_t GOSFactory::setPrinterDataDword(GPrinterData*, const RWWString&, uint32_t) { return 0; }
int32_t GOSFactory::setPrinterDataString(GPrinterData*, const RWWString&, const RWWString&) { return 0; }
int32_t GOSFactory::setPrinterDataBlob(GPrinterData*, const RWWString&, const void*, uint32_t) { return 0; }
// The default is the answer itself, so a caller can't tell a missing value from a stored one that
// equals it.
uint32_t GOSFactory::printerDataDword(GPrinterData*, const RWWString&, uint32_t defaultValue) {
    return defaultValue;
}
void GOSFactory::printerDataString(RWWString& text, GPrinterData*, const RWWString&, const RWWString& defaultText) {
    text = defaultText;
}
int32_t GOSFactory::printerDataBlob(GPrinterData*, const RWWString&, void*, uint32_t, uint32_t& length) {
    // A length of 0 with the answer 0 reads as "no value": restoreObject() asks again only when
    // the length exceeds its buffer.
    length = 0;
    return 0;
}
int32_t GOSFactory::putOptionA(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
void GOSFactory::optionStringA(RWWString& text, uint32_t, uint32_t, uint32_t, const RWWString& defaultText) {
    text = defaultText;
}
int32_t GOSFactory::clearOptionA(uint32_t, uint32_t) { return 0; }
void GOSFactory::optionStringB(RWWString& text, uint32_t, uint32_t, const RWWString& defaultText) {
    text = defaultText;
}
uint32_t GOSFactory::optionDwordB(uint32_t, uint32_t, uint32_t defaultValue) { return defaultValue; }
int32_t GOSFactory::clearOptionB(uint32_t) { return 0; }
void GOSFactory::optionStringC(RWWString& text, uint32_t, uint32_t, const RWWString& defaultText) {
    text = defaultText;
}
uint32_t GOSFactory::optionDwordC(uint32_t, uint32_t, uint32_t defaultValue) { return defaultValue; }
int32_t GOSFactory::clearOptionC(uint32_t) { return 0; }
GSemaphore* GOSFactory::createLock() { return nullptr; }
int32_t GOSFactory::createFileExclusive(const RWWString&) { return 0; }
int32_t GOSFactory::deleteFile(const RWWString&) { return 0; }
GObject* GOSFactory::printerConfiguration(GPrinterData*) { return nullptr; }

// --- Locks ---------------------------------------------------------------------------------

void GOSFactory::createLockOnce(GLockCell& cell) {
    // The quick way out, without taking the factory lock, for a cell that is already filled. The
    // test is repeated under the lock, because another thread may fill the cell while this one
    // waits.
    if (!cell.isEmpty()) return;
    GSemaphore* lock = factoryLock();
    if (lock && lock->acquire() != 0)
        runtime::reportError(runtime::kSeverityCritical, platform::kErrorLockAcquire, platform::kOSFactorySource,
                             __LINE__, "");
    // Should the factory lock have failed, a lock made meanwhile by another
    // thread wins and ours is deleted: a cell never loses a lock.
    if (cell.isEmpty()) cell.fill(createLock());
    if (lock && lock->release() == GSemaphore::kReleaseFailed)
        runtime::reportError(runtime::kSeverityCritical, platform::kErrorLockRelease, platform::kOSFactorySource,
                             __LINE__, "");
}

// --- Errors ---------------------------------------------------------------------------------

void GOSFactory::reportError(int severity, uint16_t errorId, const char* sourceFile, int line, const char* text) {
    runtime::defaultReportError(severity, errorId, sourceFile, line, text);
}

// --- Temporary names ----------------------------------------------------------------------

int32_t GOSFactory::uniqueTempFileName(RWWString& name, const RWWString& directory, const RWWString& fileTemplate,
                                       int32_t mustBeWritable) {
    // Template and directory are copied before name is written, so a caller may pass the same
    // string as name and as directory or template.
    RWWString pattern = fileTemplate;
    if (pattern.isNull()) tempFileTemplate(pattern);
    // An overlong template is cut at its end, so wildcards beyond the limit are lost and fewer
    // different names remain.
    if (pattern.length() > platform::kMaxTemplateLength)
        pattern = pattern.subString(0, platform::kMaxTemplateLength);
    RWWString prefix = directory;
    const char16_t separator = pathSeparator();
    // The separator is added only where it is lacking; an empty directory gets none, which leaves
    // the bare file name.
    if (!prefix.isNull() && prefix[prefix.length() - 1] != separator) prefix += separator;

    // Seeded once, ahead of the loop, so that the attempts continue one random sequence.
    seedRandom();
    for (int attempt = 0; attempt < platform::kMaxTempNameCandidates; ++attempt) {
        RWWString candidate = prefix;
        // Ordinary characters are copied and each wildcard draws its own random number. A template
        // without wildcards gives the same candidate on every attempt.
        for (std::size_t i = 0; i < pattern.length(); ++i)
            candidate += pattern[i] == platform::kTemplateWildcard ? randomNameCharacter(nextRandom()) : pattern[i];
        // Creating the candidate exclusively both tests that no file has the
        // name and reserves it for this caller alone (a test before it would
        // leave a moment for another caller to take the same name).
        if (!createFileExclusive(candidate)) continue;
        if (mustBeWritable && !isFileWritable(candidate)) {
            // Reserved by this call and of no use: nothing of it stays.
            deleteFile(candidate);
            continue;
        }
        // The file exists from here on, created by this call; the caller has to use it or delete
        // it.
        name = candidate;
        return 1;
    }
    // Every attempt failed. The name is emptied so that an older value in it can't pass for a
    // reserved file.
    name = RWWString();
    return 0;
}

// --- Objects in printer-data values --------------------------------------------------------

int16_t GOSFactory::settingsStorageMode(GPrinterData* printer) {
    // Each pass of the loop goes one level down from the printer's configuration. A level that is
    // missing, or no configuration at all, ends in the object-stream mode; the node reached last
    // is checked by storageModeOf().
    GObject* node = printerConfiguration(printer);
    const uint32_t path[] = {platform::kSettingsTemplate, platform::kJobProfilesGroup,
                             platform::kSettingsBlobFormat};
    for (uint32_t id : path) {
        if (!node) return platform::kStorageModeObjectStream;
        node = node->findById(id);
    }
    return storageModeOf(node);
}

int32_t GOSFactory::storeObject(GPrinterData* printer, const RWWString& name, const GObject* object) {
    // The size is an estimate, raised by half for forms that take more room: 1000 bytes give a
    // first buffer of 1500, then 3000 and 6000 for as long as attempts remain. The 64-bit type
    // lets the limit be tested before the size is narrowed to 32 bits.
    const uint64_t storedSize = object ? object->binaryStoreSize() : 0;
    uint64_t size = storedSize + storedSize / 2;
    for (int attempt = 0; attempt < platform::kStoreAttempts; ++attempt, size *= 2) {
        if (size > platform::kMaxStoredObjectSize) return 0;
        ScopedBlock buffer(*this, static_cast<std::size_t>(size));
        if (!buffer.get()) return 0;
        ScopedHolder holder{createMemoryOutputStream(buffer.get(), static_cast<uint32_t>(size),
                                                     platform::kStreamBinary)};
        RWvostream* stream = holder.holder ? holder.holder->outputStream() : nullptr;
        if (!stream || !stream->good()) return 0;

        // Taken before the object is written, so that only the bytes from here to the end position
        // are stored. From position 0 to 1200 in a buffer of 1500, 1200 bytes go out.
        const uint64_t start = holder.holder->position();
        bool written = true;
        // restoreObject() has to choose the form by the same mode and name, or it would read the
        // bytes in the wrong one.
        if (settingsStorageMode(printer) == platform::kStorageModeCodec && !isBinPool(name)) {
            written = codec_ && codec_->write(object, *stream, *holder.holder, GSettingsCodec::kFullMode) != 0;
        } else {
            recursiveSaveOn(*stream, object);
        }
        // The flush comes before the test so that a failure in pending output shows up now and not
        // after the value has been stored.
        stream->flush();
        // A full buffer fails the stream: try again with a larger one.
        if (!stream->good()) continue;
        // The codec could not write the object: its stream is incomplete,
        // and storing it would lose settings while reporting success.
        if (!written) return 0;
        const uint64_t end = holder.holder->position();
        // The positions come from the holder, which a platform layer supplies; they are checked
        // before being used as an offset and a length into the buffer.
        if (end < start || end > size) return 0;
        // Must run inside the loop body, while the buffer still exists; it is released when this
        // scope ends.
        return setPrinterDataBlob(printer, name, buffer.bytes() + start, static_cast<uint32_t>(end - start));
    }
    return 0;
}

GObject* GOSFactory::restoreObject(GPrinterData* printer, const RWWString& name, int32_t portable) {
    // Most of the work is finding the size. The first read uses a fixed buffer; if the value is
    // longer, the length reported sizes a second buffer for one more read. There is no third try.
    uint32_t capacity = platform::kRestoreFirstReadSize;
    void* buffer = allocate(capacity);
    if (!buffer) return nullptr;
    uint32_t length = 0;
    int32_t read = printerDataBlob(printer, name, buffer, capacity, length);
    if (!read && length > capacity) {
        // Released before the larger one is allocated, and set to null so that a length over the
        // limit ends in the null return below.
        release(buffer);
        buffer = nullptr;
        // The size needed comes from the printer data: bound it.
        if (length <= platform::kMaxStoredObjectSize) {
            capacity = length;
            buffer = allocate(capacity);
        }
        if (!buffer) return nullptr;
        length = 0;
        read = printerDataBlob(printer, name, buffer, capacity, length);
    }

    GObject* result = nullptr;
    // An empty value gives no object, and a length beyond the buffer is refused, because the
    // stream is told to read exactly that many bytes.
    if (read && length > 0 && length <= capacity) {
        ScopedHolder holder{createMemoryInputStream(
            buffer, length, portable ? platform::kStreamPortable : platform::kStreamBinary)};
        RWvistream* stream = holder.holder ? holder.holder->inputStream() : nullptr;
        if (stream && stream->good()) {
            // Portable data never goes through the codec, whatever the storage mode says.
            if (settingsStorageMode(printer) == platform::kStorageModeCodec && !portable && !isBinPool(name)) {
                if (codec_) result = codec_->read(*stream, *holder.holder, printer, GSettingsCodec::kFullMode);
            } else {
                result = restoreObjectAs<GObject>(*stream);
            }
        }
    }
    // The holder's scope has ended by now, so no stream still points into the buffer. A failed
    // second read also comes through here, with result still null.
    release(buffer);
    return result;
}
