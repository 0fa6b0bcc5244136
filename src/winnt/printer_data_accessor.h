// GPrinterDataAccessor: the printer-data value operations of the
// operating-system services bound to one spooler printer handle. The base
// answers 0, null or the caller's default; GPrinterDataAccessorNT forwards
// each operation to the services for its handle.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "driver/printer_data.h"
#include "framework/object_memory.h"

class GObject;
class GOSFactory;

class GPrinterDataAccessor : public GHeapObject {
public:
    GPrinterDataAccessor() = default;
    GPrinterDataAccessor(const GPrinterDataAccessor&) = delete;
    GPrinterDataAccessor& operator=(const GPrinterDataAccessor&) = delete;
    virtual ~GPrinterDataAccessor();

    virtual int32_t setDword(const RWWString& name, uint32_t value);
    virtual int32_t setString(const RWWString& name, const RWWString& text);
    virtual int32_t setBlob(const RWWString& name, const void* data, uint32_t size);
    virtual int32_t storeObject(const RWWString& name, const GObject* object);
    // Under the decimal text of the number.
    virtual int32_t storeObjectByNumber(uint32_t number, const GObject* object);
    virtual uint32_t dword(const RWWString& name, uint32_t defaultValue);
    virtual RWWString string(const RWWString& name, const RWWString& defaultText);
    virtual int32_t blob(const RWWString& name, void* buffer, uint32_t size, uint32_t& total);
    // The object (owned by the caller) in `object`; 1 when there is one.
    virtual int32_t restoreObject(const RWWString& name, GObject*& object);
    virtual int32_t restoreObjectByNumber(uint32_t number, GObject*& object);

    // The decimal text of a value number.
    static RWWString numberName(uint32_t number);
};

class GPrinterDataAccessorNT : public GPrinterDataAccessor {
public:
    GPrinterDataAccessorNT(void* printerHandle, GOSFactory& services);

    int32_t setDword(const RWWString& name, uint32_t value) override;
    int32_t setString(const RWWString& name, const RWWString& text) override;
    int32_t setBlob(const RWWString& name, const void* data, uint32_t size) override;
    int32_t storeObject(const RWWString& name, const GObject* object) override;
    int32_t storeObjectByNumber(uint32_t number, const GObject* object) override;
    uint32_t dword(const RWWString& name, uint32_t defaultValue) override;
    RWWString string(const RWWString& name, const RWWString& defaultText) override;
    int32_t blob(const RWWString& name, void* buffer, uint32_t size, uint32_t& total) override;
    int32_t restoreObject(const RWWString& name, GObject*& object) override;
    int32_t restoreObjectByNumber(uint32_t number, GObject*& object) override;

    HANDLE handle() const { return printer_.printerHandle(); }

private:
    // The services take printer data: this one stands for the bare handle.
    class BoundPrinter : public GPrinterData {
    public:
        explicit BoundPrinter(HANDLE handle) : handle_(handle) {}
        HANDLE printerHandle() const override { return handle_; }

    private:
        HANDLE handle_;
    };

    BoundPrinter printer_;
    GOSFactory& services_;
};
