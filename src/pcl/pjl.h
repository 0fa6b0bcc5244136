// GPJL: the printer's job-control peripheral. For every job it writes the
// PJL job header straight to the output channel (the Universal Exit
// Language sequence, the job line, comments, accounting and job-storage
// lines, one "@PJL SET" line per job option, and the switch to the page
// language), and at the end of the job the PJL end of job with the same
// job name. The printer peripheral hands it the document start before the
// page language and the document end after it, so the stream reads: PJL
// header, page-language job, PJL end of job.
//
// Texts that come from documents and users (document name, user names,
// messages, accounting values, the storage job name and PIN) are written
// inside double quotes only when they are PJL-safe (isPjlText): a quote, a
// line break or another control character would end the line early and
// let the text inject PJL commands. Unsafe texts are left empty (the
// storage user name becomes "?").
//
// Job setting 579 = 0 switches the writer off: it then passes every
// command untouched and writes nothing.
//
// Stored form (after the composite part): version 1, the media state as an
// object record, the job name.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "pipeline/peripheral_composite.h"

class GDocumentStart;
class GDocumentEnd;
class GJobAbort;
class GState;

class GPJL : public GPeripheralComposite {
    QV_PERSISTENT(GPJL)
    // Written by hand over the field functions: the save and the restore
    // keep one parent-list scope around the composite part and the own
    // fields.
    QV_STORED_FIELDS()

public:
    GPJL();
    explicit GPJL(const uint32_t& id);
    GPJL(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id);
    // The composite part, a copy of the media state (sharing its
    // attributes) and the job name.
    GPJL(const GPJL& other);
    GPJL& operator=(const GPJL& other);
    ~GPJL() override;

    // The writer as an attribute: the printer adopts a copy of it as its
    // job-control child.
    uint16_t accept(GPeripheral& target) override;

    // Document start, document end and job abort go to the typed handlers
    // (a nonzero status answers a GErrorCommand holding the command) unless
    // job setting 579 is 0; every other command passes unchanged.
    GCommand* processCommand(GCommand* cmd) override;
    // Merged configuration (own part, then each child's) and merged states
    // shared with the children, then the parents rebuild.
    void rebuildStates(GPeripheral* changed) override;

    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    [[nodiscard]] uint16_t onJobAbort(GJobAbort& command) override;
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    [[nodiscard]] uint16_t onMedia(GMedia& media) override;
    [[nodiscard]] uint16_t onValueAttribute(GValueAttribute& attribute) override;
    [[nodiscard]] uint16_t onStringAttribute(GStringAttribute& attribute) override;
    [[nodiscard]] uint16_t onEnumAttribute(GEnumAttribute& attribute) override;
    [[nodiscard]] uint16_t onRangeAttribute(GRangeAttribute& attribute) override;
    [[nodiscard]] uint16_t onKorval(GKorval& generator) override;
    [[nodiscard]] uint16_t onPcl5e(GPcl5e& generator) override;
    [[nodiscard]] uint16_t onPostScript(GPostScript& generator) override;

    // A text is PJL-safe when it holds no byte below 32 other than the tab
    // and no double quote; bytes of 128 and above (UTF-8) are allowed.
    static bool isPjlText(const RWCString& text);

    // The job name of the current job (empty when the document's name was
    // not PJL-safe).
    const RWCString& jobName() const { return jobName_; }
    GState* mediaState() const { return mediaState_; }

private:
    void ensureSubStates();
    // The header text of a document start, from the job settings, one
    // section after another. Side effects: the job name becomes the
    // document's (when PJL-safe); a booklet-maker setting other than 1 and
    // a thermal binder switched off are set to 0 in the job settings; the
    // media state is emptied; the children process the document start
    // before the header is answered (`childStatus`: the first child's
    // failure, 0 when none failed).
    RWCString buildHeader(GDocumentStart& command, uint16_t& childStatus);
    // The end of job; `endSettings`, the document end's own settings, may
    // carry a panel message.
    RWCString buildEndOfJob(GObject* endSettings = nullptr);
    template <class Carrier>
    void saveInScope(Carrier& carrier) const;
    template <class Carrier>
    void restoreInScope(Carrier& carrier);

    GState* mediaState_ = nullptr;  // owned
    RWCString jobName_;
};

namespace pcl {
bool registerPjlClasses();
}
