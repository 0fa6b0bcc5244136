// GProvider: the abstract base of the objects that the provider registry
// asks for output channels and configuration sources. A provider states
// what it offers in its capability mask: bits among the low 16 for output
// channels, bits above them for configuration sources.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "framework/object.h"

class GDevice;
class GOutputChannel;
class GPrinterData;

class GProvider : public GObject {
    QV_KIND(GProvider)
    // The root part and the version word.
    // The version word is read and not checked.
    QV_STORED_FIELDS()
public:
    GProvider() = default;

    // A configuration source for the owner (a new object for the caller),
    // or null. The base makes none.
    virtual GObject* createChannelAlt(GPrinterData* owner, const char* registeredName, uint32_t mask,
                                      const RWWString& name);
    // A new output channel for the device's port, owned by the caller, or
    // null. The base makes none.
    virtual GOutputChannel* createChannel(GDevice* device, const char* registeredName, uint32_t mask,
                                          const RWWString& portName);
    // The capability mask; the base offers nothing.
    virtual uint32_t capabilities() const;
    // 1 when every requested bit is offered.
    virtual int supports(uint32_t bits) const;
};
