// GCommand: what travels through the peripheral chain. Every job boundary,
// pass-through block, download request and drawing (graphics derive from
// it) is a command. A command carries an optional payload, the settings
// state that the receiving peripheral merges into its own current state
// before it handles the command, and reaches the one typed handler of the
// peripheral that matches its class through accept (double dispatch).
//
// Payloads are held by a counted reference; a payload that the caller made
// with new and hands to setPayload belongs to the command from then on.
// Objects that a command refuses are let go through a counted reference,
// never deleted outright, so refusing a payload that someone else still
// holds cannot free it under them.
//
// Stored form (after the root part): version 1, then the payload as an
// object record (the nil record when there is none).
#pragma once

#include <cstdint>

#include "classlib/persist.h"
#include "framework/object.h"
#include "framework/object_ptr.h"

class GPeripheral;

class GCommand : public GObject {
    QV_KIND(GCommand)
    QV_STORED_FIELDS()
public:
    // No payload, id 0.
    GCommand();
    // No payload.
    explicit GCommand(const uint32_t& id);
    // Shares the payload (a reference is added).
    GCommand(GObject* payload, const uint32_t& id);
    // Id 0 and a new serial number; the payload is shared; not changed.
    GCommand(const GCommand& other);
    GCommand& operator=(const GCommand&) = delete;
    // Lets go of the payload (deleting it when that was its last reference).
    ~GCommand() override;

    // The root equality (ids), then the same payload or two present payloads
    // equal by their own equals.
    bool equals(const GObject& other) const override;
    uint32_t totalEntries() const override;
    GObjectIterator* createIterator() override;

    // --- Operations of a command.

    // 1 for every command.
    virtual int commandFlag() const;
    // Adopts p as the payload: the previous payload is let go (deleted when
    // this held its last reference), p is shared. Null empties the payload.
    // Classes that need a payload of one kind refuse others.
    virtual void setPayload(GObject* p);
    // Shares the object p holds, unless it already is the payload.
    virtual void sharePayload(GObjectPtr& p);
    // Answers the payload and forgets it; the caller becomes its owner when
    // the command held its last reference.
    virtual GObject* releasePayload();
    // A new counted handle to the payload.
    virtual GObjectPtr payloadRef();
    // Takes private copies of memory borrowed from the caller, so that the
    // command can outlive the call that built it. Nothing in the base.
    virtual void makeDataPrivate();
    // Calls the peripheral's typed handler for the concrete class and
    // answers its status; 0 for commands that reach no handler.
    virtual uint16_t accept(GPeripheral& peripheral);

    // --- Non-virtual members.
    GObject* payload() const { return payload_.get(); }
    int32_t changed() const { return changed_; }
    void setChanged(int32_t flag) { changed_ = flag; }
    void clearChanged() { changed_ = 0; }

protected:
    // What the class takes as its payload: any object or none in the base.
    // setPayload, sharePayload and restoring a stored command all ask it,
    // so a payload of the wrong kind never gets in, whatever the road.
    virtual bool acceptsPayload(const GObject* p) const;
    // Called on an accepted payload before it is adopted (a class that
    // files its payload under a fixed id sets it here).
    virtual void preparePayload(GObject& p);
    // Holds p without asking: for constructors, where the class's own
    // acceptsPayload is not yet in place, after they checked p themselves.
    void adoptPayload(GObject* p) { payload_.assign(p); }

private:
    RWClassCheck payloadCheck() const;
    void adoptRestoredPayload(RWCollectable* restored);

    GObjectPtr payload_;
    int32_t changed_ = 0;
};

namespace graphics {

// Lets go of an object that a container or a command refuses: an object
// that nobody holds is deleted, one that others hold stays theirs.
void releaseRefused(GObject* object);

}  // namespace graphics
