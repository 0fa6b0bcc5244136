// GOSFactory: the one interface through which the driver reaches the
// platform: devices and output channels, object streams over memory and
// files, printer-data values, the temporary directory and unique temporary
// file names, time, random numbers, code pages and locks.
//
// There is one factory object, made by the platform layer when the driver
// is enabled; everything else asks GOSFactory::instance for it. This class
// fixes the operations and supplies what is platform-neutral: the lazy
// creation of locks under the factory lock, unique temporary names,
// storing and restoring objects in printer-data values, the internal-error
// reporter. The operations the platform layer supplies answer 0, null, the
// caller's default or an empty text here, and do nothing else.
//
// The printer argument of the printer-data operations is the device's
// printer data, through which the platform layer reaches the printer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "framework/object_memory.h"
#include "platform/semaphore.h"

class GBitmapFontManager;
class GCodePageConverter;
class GDevice;
class GFontMetrics;
class GFontRepository;
class GLocaleInfo;
class GObject;
class GOSVersion;
class GOutputChannel;
class GPrinterData;
class GPrinterDataAccessor;
class GPrinterIdentity;
class GSettingsCodec;
class RWvios;
class RWvistream;
class RWvostream;

namespace platform {

// Internal errors: a lock that cannot be taken or released (severity 2) and
// a device handle the driver server does not know (severity 1).
inline constexpr uint16_t kErrorLockAcquire = 301;
inline constexpr uint16_t kErrorLockRelease = 302;
inline constexpr uint16_t kErrorUnknownDevice = 501;
// Source name of the factory in error reports.
inline constexpr const char* kOSFactorySource = "osfactry";

// Kinds of the object streams the factory makes.
inline constexpr int kStreamPortable = 0;
inline constexpr int kStreamBinary = 1;
inline constexpr int kStreamBinaryTagged = 2;

// Temporary file names: the separator the base answers, the template used
// when the caller gives none (each ampersand becomes one of 0-9, A-Z), the
// longest template taken, and how many candidates are drawn before the
// search gives up.
inline constexpr char16_t kPathSeparator = 0x5C;
inline constexpr const char16_t* kTempFileTemplate = u"&&&&&&&&.&&&";
inline constexpr char16_t kTemplateWildcard = 0x26;
inline constexpr std::size_t kMaxTemplateLength = 259;
inline constexpr unsigned kRandomCharacterRange = 36;
inline constexpr int kMaxTempNameCandidates = 256;

// Objects in printer-data values: the first read's buffer, the largest value
// read at all (printer data is outside data), the store attempts (buffer
// sizes 1.5, 3 and 6 times the object's stored size), the storage modes of
// the settings blob (platform::kSettingsBlobFormat), and the value that
// never goes through the codec.
inline constexpr uint32_t kRestoreFirstReadSize = 1024;
inline constexpr uint32_t kMaxStoredObjectSize = 16u << 20;
inline constexpr int kStoreAttempts = 3;
inline constexpr int16_t kStorageModeObjectStream = 0;
inline constexpr int16_t kStorageModeCodec = 1;
inline constexpr const char16_t* kBinPoolValueName = u"WJTBinPool";

}  // namespace platform

// What the stream operations answer: the virtual stream (output or input)
// with what lies under it. Deleting the holder deletes the stream and its
// buffer objects (never the caller's memory).
class GStreamHolder : public GHeapObject {
public:
    GStreamHolder() = default;
    GStreamHolder(const GStreamHolder&) = delete;
    GStreamHolder& operator=(const GStreamHolder&) = delete;
    virtual ~GStreamHolder();

    // The virtual stream; null when none could be made.
    virtual RWvios* stream();
    // Bytes written to or read from the carrier so far.
    virtual uint64_t position();
    // Output streams only: moves the write position. False when it cannot.
    virtual bool seek(uint64_t position);

    RWvostream* outputStream();
    RWvistream* inputStream();
};

// Object streams over memory the caller keeps alive, of kind 0 (portable
// text) or 1 and 2 (binary; the host's order is the stored little-endian
// one). Another kind gives a holder without a stream.
class GMemoryOutputStreamHolder : public GStreamHolder {
public:
    GMemoryOutputStreamHolder(void* buffer, std::size_t capacity, int kind);
    ~GMemoryOutputStreamHolder() override;
    RWvios* stream() override;
    uint64_t position() override;
    bool seek(uint64_t position) override;

private:
    RWvostream* stream_ = nullptr;
};

class GMemoryInputStreamHolder : public GStreamHolder {
public:
    GMemoryInputStreamHolder(const void* bytes, std::size_t length, int kind);
    ~GMemoryInputStreamHolder() override;
    RWvios* stream() override;
    uint64_t position() override;

private:
    RWvistream* stream_ = nullptr;
};

class GOSFactory : public GHeapObject {
public:
    // Empty driver path, context 0, a settings codec. A factory made earlier is
    // deleted; this one becomes the instance, takes over the run time's
    // error reports and is deleted by the exit callbacks at unload unless
    // it is deleted before. The platform layer's constructor makes the
    // factory lock (makeFactoryLock).
    GOSFactory();
    GOSFactory(const GOSFactory&) = delete;
    GOSFactory& operator=(const GOSFactory&) = delete;

    // --- Operations, in the interface's order.
    virtual GObject* createPrinterObject(uint32_t word);
    virtual GDevice* createDevice(GPrinterIdentity* identity);
    // Answers its argument.
    virtual GDevice* createErrorDevice(GDevice* device);
    // The device's font-download table (the device owns it); null here.
    virtual GFontRepository* createFontDownloadTable(GDevice* device);
    // Local time, universal time and the bias between them in minutes;
    // answers 1. Here: both records cleared, bias 0, answer 0.
    virtual int32_t localTime(ENG_TIME_FIELDS& local, ENG_TIME_FIELDS& universal, int16_t& biasMinutes);
    // Does nothing.
    virtual void setTimeBias(int16_t minutes);
    virtual GOutputChannel* createOutputChannel(GDevice* device, const RWWString& portName, uint32_t mask);
    // Fills the default record {8, 0, 0}: the Windows NT kernel.
    virtual void osVersion(GOSVersion& record);
    virtual GBitmapFontManager* createBitmapFontManager();
    virtual GFontMetrics* createFontMetrics();
    virtual GCodePageConverter* createCodePageConverter();
    virtual GStreamHolder* createMemoryInputStream(const void* buffer, uint32_t length, int kind);
    virtual GStreamHolder* openInputFile(const RWWString& path, int kind);
    virtual GStreamHolder* createMemoryOutputStream(void* buffer, uint32_t capacity, int kind);
    virtual GStreamHolder* openOutputFile(const RWWString& path, int kind);
    // Fills an empty cell with a new lock (createLock), under the factory
    // lock when there is one. A cell that holds a lock is left alone without
    // taking any lock. Lock failures are reported (301, 302) and the call
    // goes on.
    virtual void createLockOnce(GLockCell& cell);
    virtual void setContext(uintptr_t context);
    virtual uintptr_t context() const;
    virtual void printerDataFileName(RWWString& name, GPrinterData* printer);
    virtual GLocaleInfo* createLocaleInfo();
    virtual void tempDirectory(RWWString& directory, GPrinterData* printer);
    // The folder of the driver's files (the platform layer caches it in
    // driverPath_).
    virtual void driverFilePath(RWWString& path);
    // A new temporary file name in the directory, reserved by creating the
    // file exclusively (so two callers never get the same name): the
    // directory, a separator when it has none at its end, then the template
    // (tempFileTemplate when empty; at most 259 characters) with every
    // ampersand replaced by a random digit or capital letter. A candidate
    // that exists, or that cannot be created, is drawn again (one created
    // and then found unwritable is deleted first); after
    // kMaxTempNameCandidates candidates the search gives up. Answers 1 with
    // the name, or 0 with an empty name.
    virtual int32_t uniqueTempFileName(RWWString& name, const RWWString& directory, const RWWString& fileTemplate,
                                       int32_t mustBeWritable);
    virtual void seedRandom();
    // 0 to 0x7FFF.
    virtual uint32_t nextRandom();
    // 1 when the file can be opened for reading / for writing.
    virtual int32_t isFileReadable(const RWWString& path);
    virtual int32_t isFileWritable(const RWWString& path);
    // The backslash.
    virtual char16_t pathSeparator() const;
    // "&&&&&&&&.&&&".
    virtual void tempFileTemplate(RWWString& fileTemplate) const;
    // The driver heap; null when memory ran out.
    virtual void* allocate(std::size_t size);
    // Frees memory from allocate; null does nothing.
    virtual void release(void* memory);
    // Does nothing.
    virtual void setEngineVersion(uint32_t version);
    virtual GPrinterDataAccessor* createPrinterDataAccessor(void* printerHandle);
    // Printer-data writes answer 1 on success.
    virtual int32_t setPrinterDataDword(GPrinterData* printer, const RWWString& name, uint32_t value);
    virtual int32_t setPrinterDataString(GPrinterData* printer, const RWWString& name, const RWWString& text);
    virtual int32_t setPrinterDataBlob(GPrinterData* printer, const RWWString& name, const void* data,
                                       uint32_t length);
    // Stores the object in the printer-data value: as an object record, or
    // through the settings codec when the printer's configuration asks for
    // it (never for "WJTBinPool"). Answers setPrinterDataBlob's result, or 0
    // when nothing was stored: the bytes could not be produced (buffer still
    // too small after three attempts, memory, stream) or the codec could not
    // write the object.
    virtual int32_t storeObject(GPrinterData* printer, const RWWString& name, const GObject* object);
    // Printer-data reads answer the stored value, or the caller's default.
    virtual uint32_t printerDataDword(GPrinterData* printer, const RWWString& name, uint32_t defaultValue);
    virtual void printerDataString(RWWString& text, GPrinterData* printer, const RWWString& name,
                                   const RWWString& defaultText);
    // Reads a binary value into the buffer; answers 1 when read, with the
    // bytes read in `length`. When the buffer is too small (or null) it
    // answers 0 and `length` tells the size needed.
    virtual int32_t printerDataBlob(GPrinterData* printer, const RWWString& name, void* buffer, uint32_t capacity,
                                    uint32_t& length);
    // Option store A: put and clear answer 0, the query the default.
    virtual int32_t putOptionA(uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4);
    virtual void optionStringA(RWWString& text, uint32_t word1, uint32_t word2, uint32_t word3,
                               const RWWString& defaultText);
    virtual int32_t clearOptionA(uint32_t word1, uint32_t word2);
    // The object stored in the printer-data value, owned by the caller, or
    // null (missing value, unreadable stream, record that cannot be
    // restored). Portable reads the text form and never the codec.
    virtual GObject* restoreObject(GPrinterData* printer, const RWWString& name, int32_t portable);
    // Option stores B and C: queries answer the default, clears 0.
    virtual void optionStringB(RWWString& text, uint32_t word1, uint32_t word2, const RWWString& defaultText);
    virtual uint32_t optionDwordB(uint32_t word1, uint32_t word2, uint32_t defaultValue);
    virtual int32_t clearOptionB(uint32_t word);
    virtual void optionStringC(RWWString& text, uint32_t word1, uint32_t word2, const RWWString& defaultText);
    virtual uint32_t optionDwordC(uint32_t word1, uint32_t word2, uint32_t defaultValue);
    virtual int32_t clearOptionC(uint32_t word);
    // Deletes the factory lock and the codec; hands the run time's error
    // reports back.
    virtual ~GOSFactory();
    virtual GSemaphore* createLock();

    // --- Operations this driver adds.

    // Creates the file only when it does not exist yet, in one step that
    // no other caller can come between; answers 1 when this call created it.
    virtual int32_t createFileExclusive(const RWWString& path);
    // Deletes the file; answers 1 when it is gone.
    virtual int32_t deleteFile(const RWWString& path);
    // The printer configuration of the printer data (the configuration of
    // the printer peripheral); null when there is none.
    virtual GObject* printerConfiguration(GPrinterData* printer);
    // The internal-error reporter: formats "There has been a critical error
    // ... (Error id = %u)" for severity 2, "Error id = %u  (No error string
    // table, yet...)" otherwise, into 256 bytes for the debug print (which
    // discards it); severity 2 then asks the driver server to free memory.
    // The run time's reportError comes here while a factory exists.
    virtual void reportError(int severity, uint16_t errorId, const char* sourceFile, int line, const char* text);

    // --- Non-virtual members.

    // The factory, or null before the driver is enabled.
    static GOSFactory* instance();

    // The settings storage mode of the printer: the 16-bit value attribute
    // 940 found under 366 under 359 of its printer configuration, 0 when
    // any of them is missing. Decided per printer at each use, so printers
    // of different configurations never share a mode.
    int16_t settingsStorageMode(GPrinterData* printer);

    // The codec used in storage mode 1 (owned by the factory; made with it;
    // null: none, so such values are neither stored nor restored).
    GSettingsCodec* settingsCodec() const { return codec_; }
    // Takes ownership of the codec, deleting the previous one.
    void setSettingsCodec(GSettingsCodec* codec);

    GSemaphore* factoryLock() const { return factoryLock_.lock(); }

protected:
    // Makes the factory lock with createLock (from the platform layer's
    // constructor, where createLock already is the platform's).
    void makeFactoryLock();

    // The driver's file folder, cached by the platform layer.
    RWWString driverPath_;

private:
    uintptr_t context_ = 0;
    GSettingsCodec* codec_ = nullptr;
    GLockCell factoryLock_;
};
