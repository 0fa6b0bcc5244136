#include "winnt/printer_data_accessor.h"

#include <cstdio>

#include "platform/os_factory.h"
#include "winnt/winnt_ids.h"

GPrinterDataAccessor::~GPrinterDataAccessor() = default;
int32_t GPrinterDataAccessor::setDword(const RWWString&, uint32_t) { return 0; }
int32_t GPrinterDataAccessor::setString(const RWWString&, const RWWString&) { return 0; }
int32_t GPrinterDataAccessor::setBlob(const RWWString&, const void*, uint32_t) { return 0; }
int32_t GPrinterDataAccessor::storeObject(const RWWString&, const GObject*) { return 0; }
int32_t GPrinterDataAccessor::storeObjectByNumber(uint32_t, const GObject*) { return 0; }
uint32_t GPrinterDataAccessor::dword(const RWWString&, uint32_t defaultValue) { return defaultValue; }
RWWString GPrinterDataAccessor::string(const RWWString&, const RWWString& defaultText) { return defaultText; }
int32_t GPrinterDataAccessor::blob(const RWWString&, void*, uint32_t, uint32_t& total) {
    // Set even though nothing is read, so the caller never looks at an uninitialised size.
    total = 0;
    return 0;
}
int32_t GPrinterDataAccessor::restoreObject(const RWWString&, GObject*& object) {
    object = nullptr;
    return 0;
}
int32_t GPrinterDataAccessor::restoreObjectByNumber(uint32_t, GObject*& object) {
    object = nullptr;
    return 0;
}

RWWString GPrinterDataAccessor::numberName(uint32_t number) {
    char text[winnt::kNumberNameBuffer];
    // The largest number, 4294967295, needs 11 characters with its terminator; in a shorter buffer
    // snprintf would cut the text and different numbers could share a name.
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(number));
    return RWWString::fromAscii(text);
}

// Only a reference to the services is kept, so they must outlive the accessor. The handle is held
// but not closed here.
GPrinterDataAccessorNT::GPrinterDataAccessorNT(void* printerHandle, GOSFactory& services)
    : printer_(static_cast<HANDLE>(printerHandle)), services_(services) {}

int32_t GPrinterDataAccessorNT::setDword(const RWWString& name, uint32_t value) {
    return services_.setPrinterDataDword(&printer_, name, value);
}

int32_t GPrinterDataAccessorNT::setString(const RWWString& name, const RWWString& text) {
    return services_.setPrinterDataString(&printer_, name, text);
}

int32_t GPrinterDataAccessorNT::setBlob(const RWWString& name, const void* data, uint32_t size) {
    return services_.setPrinterDataBlob(&printer_, name, data, size);
}

int32_t GPrinterDataAccessorNT::storeObject(const RWWString& name, const GObject* object) {
    return services_.storeObject(&printer_, name, object);
}

int32_t GPrinterDataAccessorNT::storeObjectByNumber(uint32_t number, const GObject* object) {
    // Storing and restoring by number must both use numberName, or a stored object would not be
    // found again: number 12 is the value named "12" in both directions.
    return storeObject(numberName(number), object);
}

uint32_t GPrinterDataAccessorNT::dword(const RWWString& name, uint32_t defaultValue) {
    return services_.printerDataDword(&printer_, name, defaultValue);
}

RWWString GPrinterDataAccessorNT::string(const RWWString& name, const RWWString& defaultText) {
    RWWString text;
    services_.printerDataString(text, &printer_, name, defaultText);
    return text;
}

int32_t GPrinterDataAccessorNT::blob(const RWWString& name, void* buffer, uint32_t size, uint32_t& total) {
    return services_.printerDataBlob(&printer_, name, buffer, size, total);
}

int32_t GPrinterDataAccessorNT::restoreObject(const RWWString& name, GObject*& object) {
    object = services_.restoreObject(&printer_, name, 0);
    // The result follows the pointer, so 0 always comes with a null object and the caller may test
    // either.
    return object ? 1 : 0;
}

int32_t GPrinterDataAccessorNT::restoreObjectByNumber(uint32_t number, GObject*& object) {
    return restoreObject(numberName(number), object);
}
