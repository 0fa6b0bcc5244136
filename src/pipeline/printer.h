// GPrinter: the last stage of a device's chain (object id 76 there). It
// stands for the printer: it owns the job's output channel and two
// children, the job-control child (the PJL writer, object id 106) and the
// page-language child (a generator, object id 101), and routes every
// command that reaches it:
//
//   document start   the printer opens the channel, then the PJL child,
//                    then the page-language child
//   document end     the page-language child, the PJL child, then the
//                    printer closes the channel
//   job abort        the same order; the printer aborts the channel
//   page end         the page-language child, the PJL child, then the
//                    printer checks that the channel is still open
//   anything else    only the page-language child's typed handler
//
// The printer keeps one merged current state and one merged default state
// that both children share, so a payload merged once by the printer is what
// each child then dispatches to its own handlers. What a child's attribute
// handlers answer fails the command once the child has taken it, as a
// failure of its own handler would. Accepting a generator or
// PJL writer object (through that object's accept) replaces the matching
// child by a copy of it.
//
// Stored form (after the composite part): version 1; the mode word (int).
#pragma once

#include <cstdint>

#include "pipeline/peripheral_composite.h"

class GPrinter : public GPeripheralComposite {
    QV_PERSISTENT(GPrinter)
    QV_STORED_FIELDS()

public:
    // Mode 2, no children.
    GPrinter();
    explicit GPrinter(const uint32_t& id);
    // No add-ons (list id 0, kind 6, mode 2).
    GPrinter(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id);
    // The composite copy (children shared), the mode and both child pointers.
    GPrinter(const GPrinter& other);
    GPrinter& operator=(const GPrinter&) = delete;
    ~GPrinter() override;

    // Same class, peripheral equality and the same mode (children are not
    // compared).
    bool equals(const GObject& other) const override;

    // A generator (kind of 765) gets a string attribute 373 with its name in
    // its current state before it is appended.
    void insert(GObject* child) override;
    // A generator's attribute 373 is taken out of its current state.
    GObject* remove(const GObject* child) override;
    GObject* removeById(uint32_t id) override;
    GObject* removeByClass(RWCollectableId classId) override;

    // The peripheral's form: merge the payload into the shared state, then
    // filterCommand.
    GCommand* processCommand(GCommand* cmd) override;
    // The routing described above.
    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    // Nothing: the children dispatch the shared state to their handlers.
    uint16_t dispatchAttributes(const int& id) override;
    // Refills the merged configuration, finds the children again, builds
    // the merged states from the local ones and the children's, shares them
    // with both children, then tells the parents.
    void rebuildStates(GPeripheral* changed) override;

    // Takes the command's channel or opens one through the provider registry
    // (601 when none is usable); enters the document once it has one.
    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    // Closes and deletes an owned channel (its status is answered); forgets
    // a borrowed one; idle.
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    // 1 when the channel is closed, aborted or missing.
    [[nodiscard]] uint16_t onPageEnd(GPageEnd& command) override;
    // Idle; aborts and deletes an owned channel (its status is answered);
    // forgets a borrowed one.
    [[nodiscard]] uint16_t onJobAbort(GJobAbort& command) override;
    // Adopt a copy of a generator as page-language child (id 101), or of
    // a job-control writer as job-control child (id 106). A generator or
    // writer given to the printer calls these from its accept (the
    // generator base does it for every page language), so the printer
    // knows no page-language class.
    uint16_t adoptLanguageChild(GPeripheral& generator);
    uint16_t adoptJobControlChild(GPeripheral& writer);

    // 1 when the mode word is 1.
    virtual int isModeOne() const;

    // --- Non-virtual members.
    int32_t printerMode() const { return printerMode_; }
    void setPrinterMode(int32_t mode) { printerMode_ = mode; }
    GPeripheral* jobControlChild() const { return jobControlChild_; }
    GPeripheral* languageChild() const { return languageChild_; }
    // The documents whose end reached the printer since it was made, and
    // the pages whose end reached it since the last document start: the
    // device holds them against what the job drew.
    uint32_t documentsEnded() const { return documentsEnded_; }
    uint32_t pagesInDocument() const { return pagesInDocument_; }

protected:
    // Replaces the child of that id by a copy of the peripheral given.
    uint16_t adoptChild(GPeripheral& source, uint32_t childId);

private:
    void findChildren();
    GPeripheral* directChildWithId(uint32_t id) const;
    GObject* forgetChild(GObject* removed);
    // Lets go of the printer's channel: deleted when owned; the children
    // that borrowed it forget it.
    void dropChannel();

    int32_t printerMode_ = 2;
    GPeripheral* jobControlChild_ = nullptr;
    GPeripheral* languageChild_ = nullptr;
    uint32_t documentsEnded_ = 0;
    uint32_t pagesInDocument_ = 0;
};
