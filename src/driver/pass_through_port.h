// GPassThroughPort: where a device collects the raw bytes an application
// sends to the printer (the pass-through escapes) before they go down the
// chain as pass-through commands. It holds at most one writer, which
// buffers the bytes and hands full blocks back to the device, and one
// pending command: the pass-through command the writer is submitting right
// now. Every other command flushes the writer first, so raw bytes and
// drawing stay in the order the application produced them.
//
// GPassThroughWriter is what the port needs of a writer. The scan-line
// pipeline's buffered writer implements it; the defaults answer 0.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GCommand;
class GDevice;
class GPassThroughPort;

class GPassThroughWriter : public GHeapObject {
public:
    GPassThroughWriter() = default;
    GPassThroughWriter(const GPassThroughWriter&) = delete;
    GPassThroughWriter& operator=(const GPassThroughWriter&) = delete;
    virtual ~GPassThroughWriter();

    // The kind of writer (a class id; 608 for the buffered writer).
    virtual uint16_t kind() const;
    // Called when the port takes the writer: the writer hands its blocks to
    // the device (and marks them pending through the port).
    virtual void attach(GPassThroughPort* port, GDevice* device);
    // A query the escape layer forwards; 0 here.
    virtual int32_t query(int32_t a);
    // Takes bytes for the target page language; a status (0 success).
    virtual uint16_t write(const uint8_t* data, uint32_t length, uint16_t target, int withBundle);
    // Hands everything buffered to the device; a status (0 success).
    virtual uint16_t flush();
};

class GPassThroughPort : public GHeapObject {
public:
    GPassThroughPort() = default;
    GPassThroughPort(const GPassThroughPort&) = delete;
    GPassThroughPort& operator=(const GPassThroughPort&) = delete;
    // Deletes the writer (without flushing it).
    virtual ~GPassThroughPort();

    // 1 while a pending command is set.
    virtual int hasPending() const;
    // The writer's query; 0 without a writer.
    virtual int32_t writerQuery(int32_t a);
    // The writer's write; 0 without a writer.
    virtual uint16_t write(const uint8_t* data, uint32_t length, uint16_t target, int withBundle);
    // Takes the writer (the port owns it from now on; one held before is
    // deleted) and attaches it to the port and the device.
    virtual void attach(GPassThroughWriter* writer, GDevice* device);
    // Before a command goes down the chain: with no pending command the
    // writer is flushed and its status answered; the pending command itself
    // clears the mark and answers 0; 0 otherwise. While the writer flushes,
    // the commands it submits pass without flushing again.
    virtual uint16_t beforeSubmit(GCommand* command);
    // The writer's flush status; 0 without a writer.
    virtual uint16_t flush();
    virtual void setPending(GCommand* command);
    // 2 when there is no writer (the caller attaches one); 1 when the writer
    // is of that kind; otherwise the writer is flushed and deleted and the
    // answer is 2.
    virtual int ensureWriter(uint16_t kind);
    // The writer when it is of that kind, else null.
    virtual GPassThroughWriter* writerOfKind(uint16_t kind) const;

    GCommand* pending() const { return pending_; }

private:
    GPassThroughWriter* writer_ = nullptr;
    GCommand* pending_ = nullptr;
    bool flushing_ = false;
};
