// GOSFactoryNT: the operating-system services of the driver on the
// graphics engine. Made once by DrvEnableDriver; everything else reaches it
// through GOSFactory::instance. Printer data goes to the device's spooler
// printer through the engine's printer-data values, streams over files go
// through the engine's module files and the driver's file layer, time and
// code pages come from the engine.
#pragma once

#include <atomic>

#include <cstdint>

#include "platform/os_factory.h"

class GOSFactoryNT : public GOSFactory {
public:
    // Makes the factory lock (the driver-wide lock under which every other
    // lock is made); engine version and time bias 0.
    GOSFactoryNT();
    ~GOSFactoryNT() override;

    // Makes the factory when there is none; answers the instance (null when
    // memory ran out).
    static GOSFactory* create();

    GObject* createPrinterObject(uint32_t word) override;
    GDevice* createDevice(GPrinterIdentity* identity) override;
    // A GErrorDevice that takes over a Windows device (the device itself
    // for any other kind, or when memory ran out).
    GDevice* createErrorDevice(GDevice* device) override;
    // A new GFontRepositoryNT of the device (null when memory ran out).
    GFontRepository* createFontDownloadTable(GDevice* device) override;
    // Local time with the milliseconds 0; universal time = local time less
    // the bias (hour and minute only, the date stays); answers 1.
    int32_t localTime(ENG_TIME_FIELDS& local, ENG_TIME_FIELDS& universal, int16_t& biasMinutes) override;
    void setTimeBias(int16_t minutes) override;
    // A spooler channel writing to the device's printer, named after the
    // device's port name (the given one without a device).
    GOutputChannel* createOutputChannel(GDevice* device, const RWWString& portName, uint32_t mask) override;
    // {8, 0x40000 for engines before 0x30000 else 0x50000, engine version}.
    void osVersion(GOSVersion& record) override;
    GBitmapFontManager* createBitmapFontManager() override;
    GFontMetrics* createFontMetrics() override;
    GCodePageConverter* createCodePageConverter() override;
    GStreamHolder* createMemoryInputStream(const void* buffer, uint32_t length, int kind) override;
    GStreamHolder* openInputFile(const RWWString& path, int kind) override;
    GStreamHolder* createMemoryOutputStream(void* buffer, uint32_t capacity, int kind) override;
    GStreamHolder* openOutputFile(const RWWString& path, int kind) override;
    // The engine's data-file name of the device's engine device.
    void printerDataFileName(RWWString& name, GPrinterData* printer) override;
    GLocaleInfo* createLocaleInfo() override;
    // The printer-data string "TempDirectoryLocation", or
    // "\SystemRoot\System32\Spool\Printers" when it is missing, empty or a
    // path the engine would refuse.
    void tempDirectory(RWWString& directory, GPrinterData* printer) override;
    // The folder of the file behind the context handle, cached.
    void driverFilePath(RWWString& path) override;
    // Seeds from the engine's local time.
    void seedRandom() override;
    uint32_t nextRandom() override;
    int32_t isFileReadable(const RWWString& path) override;
    int32_t isFileWritable(const RWWString& path) override;
    void setEngineVersion(uint32_t version) override;
    GPrinterDataAccessor* createPrinterDataAccessor(void* printerHandle) override;
    int32_t setPrinterDataDword(GPrinterData* printer, const RWWString& name, uint32_t value) override;
    int32_t setPrinterDataString(GPrinterData* printer, const RWWString& name, const RWWString& text) override;
    int32_t setPrinterDataBlob(GPrinterData* printer, const RWWString& name, const void* data,
                               uint32_t length) override;
    uint32_t printerDataDword(GPrinterData* printer, const RWWString& name, uint32_t defaultValue) override;
    void printerDataString(RWWString& text, GPrinterData* printer, const RWWString& name,
                           const RWWString& defaultText) override;
    int32_t printerDataBlob(GPrinterData* printer, const RWWString& name, void* buffer, uint32_t capacity,
                            uint32_t& length) override;
    GSemaphore* createLock() override;
    int32_t createFileExclusive(const RWWString& path) override;
    int32_t deleteFile(const RWWString& path) override;
    // The configuration of the printer peripheral (child 76 of the device's
    // chain); null when the chain has none.
    GObject* printerConfiguration(GPrinterData* printer) override;

    uint32_t engineVersion() const { return engineVersion_.load(std::memory_order_relaxed); }
    int16_t timeBias() const { return timeBias_.load(std::memory_order_relaxed); }

    // The spooler printer handle of a device's printer data (null without).
    static HANDLE printerHandleOf(GPrinterData* printer);

private:
    // Set by every PDEV, read by jobs on other threads.
    std::atomic<uint32_t> engineVersion_{0};
    std::atomic<int16_t> timeBias_{0};
};
