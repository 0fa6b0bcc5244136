// GPeripheral: the base of every stage of the page pipeline (page filters,
// the peripheral composite, the printer, the PJL writer and the
// page-language generators). A device hands each command and graphic to
// the root peripheral of its chain through processCommand. A peripheral
// merges the attributes the object carries into its own settings state,
// sends the attributes that changed to its typed handlers, and then handles
// the object itself by double dispatch: the object's accept calls the one
// typed handler that matches its concrete class.
//
// The base also keeps the job state (idle, in document, in page), the name,
// the default and current settings states and the configuration (counted,
// shared with copies), an optional output channel the peripheral opened
// itself, and the composites that contain it (its parents; not owned).
//
// A peripheral is an enableable attribute itself, so it can stand in a
// settings tree and be accepted by another peripheral.
//
// Contract of a typed handler:
// - one that acts on an attribute clears the attribute's enabled flag (its
//   pending mark); an attribute left marked is sent again with every later
//   object that carries the same sub-state;
// - it takes no ownership of the object it is given;
// - a nonzero status means failure and turns the command into a
//   GErrorCommand;
// - a stage that overrides filterCommand answers the command to pass on:
//   the same one, a replacement, or a GNoCommand to keep it back.
//
// Stored form: the enableable part; version 1; the default state, the
// current state and the configuration (object records); the parent list
// (0x3A, the count and each parent's record, or 0x40 and the index of the
// list written earlier in the same store operation); the name; the add-on
// list id (u32), kind and mode (int each). The channel is not stored.
#pragma once

#include <cstdint>
#include <utility>

#include "classlib/cstring.h"
#include "framework/counted_ptr.h"
#include "framework/enableable.h"
#include "framework/persistent_class.h"
#include "framework/real.h"
#include "graphics/command.h"
#include "pipeline/peripheral_handlers.h"
#include "pipeline/pipeline_ids.h"

class GConfiguration;
class GDocumentStart;
class GOutputChannel;
class GState;

// The classes the typed handlers take.
#define QV_DECLARE_HANDLER_CLASS(handler, Class, Kind, Generators) class Class;
QV_PERIPHERAL_HANDLERS(QV_DECLARE_HANDLER_CLASS)
#undef QV_DECLARE_HANDLER_CLASS

class GPeripheral : public GEnableable {
    QV_KIND(GPeripheral)
    QV_STORED_FIELDS()

public:
    // The defaults: empty name, new empty states (id 243) and a new empty
    // configuration (id 198), add-on list 64, kind 6, mode 2, active, idle.
    GPeripheral();
    // The defaults with the id given.
    explicit GPeripheral(const uint32_t& id);
    // Sets the name and add-on fields, then the configuration (the one
    // given or a new one), the default state (the one given or a new one),
    // a new current state, then reset.
    GPeripheral(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
                uint32_t addOnListId = pipeline::kDefaultAddOnListId,
                int32_t addOnKind = pipeline::kDefaultAddOnKind, int32_t addOnMode = pipeline::kDefaultAddOnMode);
    // Root part, enabled flag, name, parents (the same pointers), add-on
    // fields and active flag; shares the states and the configuration. The
    // copy owns no channel, is idle and has cleared caches.
    GPeripheral(const GPeripheral& other);
    // The same as the copy constructor when the two differ. An owned
    // channel is deleted first.
    GPeripheral& operator=(const GPeripheral& other);
    // Deletes an owned channel; releases the states and the configuration;
    // frees the parent links (not the parents).
    ~GPeripheral() override;

    // --- Root operations.
    // The enableable equality, the same name, job state, add-on fields and
    // active flag, the same parents in the same order, and equal default
    // states, current states and configurations.
    bool equals(const GObject& other) const override;
    // copy, then private deep copies of the states and the configuration.
    GObject* deepCopy() override;

    // The peripheral as an attribute: sends every attribute of its current
    // state, in order, to the target; answers the last nonzero status and
    // clears its own enabled flag (with no current state: 0, flag kept).
    uint16_t accept(GPeripheral& target) override;

    // --- Operations of a peripheral, in slot order.

    // Hands the command over; answers the command to pass on (the same, a
    // replacement or a GErrorCommand holding the failed one), which the
    // caller owns. Null gives null.
    virtual GCommand* processCommand(GCommand* cmd);
    virtual void setDefaultState(GState* s);
    virtual int setCurrentState(GState* s);
    virtual void setConfiguration(GConfiguration* c);
    // Install a new empty state (or configuration) and answer the previous
    // one: itself when this held its last reference, else a copy.
    virtual GState* takeDefaultState();
    virtual GState* takeCurrentState();
    virtual GConfiguration* takeConfiguration();
    // Reactivates, restores the current state from a deep copy of the
    // default state, clears the caches, rebuilds, and deletes an owned
    // channel. The job state stays.
    virtual void reset();
    virtual void setName(const RWCString& name);
    // Double dispatch: the command's accept with this peripheral. A nonzero
    // status answers a new GErrorCommand holding the command.
    virtual GCommandPtr filterCommand(GCommandPtr& cmd);
    // Processes the elements of a composite command in order, putting
    // changed ones back in place. It stops at the first element that fails
    // and answers that GErrorCommand (which holds the failed element), so
    // the failure reaches the caller; otherwise the composite itself.
    virtual GCommandPtr processComposite(GCommandPtr& cmd);
    // Merges a payload into the sub-state its id names (or into the
    // current state), marking what changed pending.
    virtual void mergeAttributes(GState* payload);
    // Sends the pending attributes of the sub-state the id names to the
    // typed handlers; for the graphics sub-state a pending transform goes
    // first and marks everything pending again. Every pending attribute is
    // sent; answers the first nonzero status a handler answered (0 when
    // none failed), which processCommand makes the command's failure.
    virtual uint16_t dispatchAttributes(const int& id);
    virtual void addParent(GPeripheral* p);
    virtual void removeParent(GPeripheral* p);
    // Tells every parent, in order, that this peripheral changed.
    virtual void rebuildStates(GPeripheral* changed);
    // The sub-state for 244, 246 and 256 (made on first use as a child of
    // the current state); the current state for any other id.
    virtual GState* stateFor(const int& id);
    virtual void enterDocument();
    virtual void enterPage();
    virtual void enterIdle();
    virtual GState* currentState();
    virtual GState* defaultState();
    virtual GConfiguration* configuration();
    virtual RWCString name() const;
    virtual int isInDocument() const;
    virtual int isInPage() const;
    // 1: the device may draw into a 1-bit halftone surface.
    virtual int allowsMonochromeSurface() const;
    // The factors by which the stage scales the page: (1, 1) here.
    virtual std::pair<GReal, GReal> scaleFactors(GState* documentAttributes, GState* pageAttributes,
                                                 int32_t pageNumber, uint32_t* word);
    // The page's settings as the stage hands them on to the stages after
    // it (a layout's sheet: its paper and orientation), so that those
    // answer scaleFactors for what their page start will carry: a new
    // state the caller releases, or null where the stage hands the page
    // on as it comes (here).
    virtual GState* pageAttributesPassedOn(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber);
    // Layout flags of the stage; each concrete stage answers its own.
    virtual uint32_t layoutFlags();

    // --- Typed handlers, in slot order (pipeline/peripheral_handlers.h).
    // Each answers 0 here; those of the job boundaries also move the job
    // state: document start enterDocument, document end enterIdle, page
    // start enterPage, page end enterDocument, job abort enterIdle and,
    // with an owned channel, aborts it and answers its status.
#define QV_DECLARE_HANDLER(handler, Class, Kind, Generators) [[nodiscard]] virtual uint16_t handler(Class& object);
    QV_PERIPHERAL_HANDLERS(QV_DECLARE_HANDLER)
#undef QV_DECLARE_HANDLER

    // --- Non-virtual members.
    int isActive() const { return active_; }
    void activate() { active_ = 1; }
    void deactivate() { active_ = 0; }
    int32_t jobState() const { return jobState_; }
    uint32_t addOnListId() const { return addOnListId_; }
    int32_t addOnKind() const { return addOnKind_; }
    int32_t addOnMode() const { return addOnMode_; }
    // The parents, in order (for walks; the pointers are not owned).
    uint32_t parentCount() const;
    GPeripheral* parentAt(uint32_t index) const;

    // The channel this peripheral opened (owned when owns is 1: reset, the
    // destructor and a later setOutputChannel delete it, onJobAbort aborts
    // it).
    GOutputChannel* outputChannel() const { return outputChannel_; }
    int32_t ownsChannel() const { return ownsChannel_; }
    void setOutputChannel(GOutputChannel* channel, int32_t owns);
    // Takes over the document's output channel at document start: the one
    // the command carries (written to, never opened or closed here), or else
    // a new one from the provider registry, owned, handed on in the command
    // for the peripherals after this one, and opened. Answers
    // pipeline::kNoChannelStatus (keeping no channel) when no usable one can
    // be had, else the status of the open.
    uint16_t takeOverChannel(GDocumentStart& command);

    // The span within which a parent list met again is stored as a
    // reference to the first: a peripheral's stored form is one, and a
    // class whose stored form holds more than one peripheral part opens one
    // around all of them (for saving and for restoring alike).
    class StoredFormScope {
    public:
        enum Direction { saving, restoring };
        explicit StoredFormScope(Direction direction);
        ~StoredFormScope();
        StoredFormScope(const StoredFormScope&) = delete;
        StoredFormScope& operator=(const StoredFormScope&) = delete;

    private:
        Direction direction_;
    };

protected:
    // Forgets the three cached sub-states (they are children of the current
    // state and hold no reference of their own).
    void clearCaches();

private:
    struct ParentLink;

    void copyFrom(const GPeripheral& other);
    void freeParents();
    void deleteOwnedChannel();
    void writeParents(GFieldWriter& out) const;
    bool readParents(GFieldReader& in);

    RWCString name_;
    GOutputChannel* outputChannel_ = nullptr;
    int32_t ownsChannel_ = 0;
    ParentLink* parents_ = nullptr;
    GState* graphicsState_ = nullptr;
    GState* pageState_ = nullptr;
    GState* documentState_ = nullptr;
    int32_t jobState_ = 0;
    uint32_t addOnListId_ = pipeline::kDefaultAddOnListId;
    int32_t addOnKind_ = pipeline::kDefaultAddOnKind;
    int32_t addOnMode_ = pipeline::kDefaultAddOnMode;
    GCountedPtr currentState_;
    GCountedPtr defaultState_;
    GCountedPtr configuration_;
    int32_t active_ = 1;
};

// The object as a peripheral, or null when it is none.
GPeripheral* asPeripheral(GObject* object);

namespace pipeline {

// A nonzero status fails the command passed on: it becomes a new
// GErrorCommand with that status holding the command. A command that failed
// already keeps its own failure (the first one met); a null command, or no
// memory for the error command, leaves it as it is.
void failCommand(GCommandPtr& cmd, uint16_t status);

}  // namespace pipeline
