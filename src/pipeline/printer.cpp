#include "pipeline/printer.h"

#include "classlib/persist.h"
#include "framework/fields.h"
#include "framework/persistent_composite.h"
#include "framework/string_attribute.h"
#include "graphics/command.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/composite_children.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"

namespace {

// A nonzero status turns the command passed on into an error command that
// holds it.
void check(GCommandPtr& cmd, uint16_t status) {
    if (!status) return;
    auto* error = new GErrorCommand(status, cmd.get(), 0);
    if (error) cmd.assign(error);
}

// Sends the pending attributes of the command's sub-state to the child's
// handlers; at document start also without a payload (the whole state).
// Answers the first failure of the handlers.
uint16_t dispatchTo(GPeripheral* child, const GCommandPtr& cmd, bool evenWithoutPayload) {
    if (!child || !cmd) return 0;
    GObjectPtr hold(child);
    if (GObject* payload = cmd->payload()) return child->dispatchAttributes(static_cast<int>(payload->id()));
    if (evenWithoutPayload) return child->dispatchAttributes(0);
    return 0;
}

// The child takes the command over and hands back what goes on.
void passTo(GPeripheral* child, GCommandPtr& cmd) {
    if (!child || !cmd) return;
    GObjectPtr hold(child);
    GCommand* result = child->processCommand(cmd.get());
    if (result != cmd.get()) cmd.assign(result);
}

// Deviation: what the child's attribute handlers answered is not ignored.
// The child still takes the command (its boundaries keep its state; its
// drawing goes nowhere once its output stopped), and then the command fails
// with the handlers' failure, so that a write failure met in a pen, brush
// or pattern download reaches the caller.
void dispatchAndPassTo(GPeripheral* child, GCommandPtr& cmd, bool evenWithoutPayload) {
    const uint16_t dispatched = dispatchTo(child, cmd, evenWithoutPayload);
    passTo(child, cmd);
    pipeline::failCommand(cmd, dispatched);
}

void removeAddOnsOf(GPeripheral* child) {
    if (auto* composite = dynamic_cast<GPeripheralComposite*>(child)) composite->removeAddOns();
}

void loadAddOnsOf(GPeripheral* child) {
    if (auto* composite = dynamic_cast<GPeripheralComposite*>(child)) composite->loadAddOns();
}

}  // namespace

// --- Construction ----------------------------------------------------------------------

GPrinter::GPrinter() { rebuildStates(this); }

GPrinter::GPrinter(const uint32_t& id) : GPeripheralComposite(id) { rebuildStates(this); }

GPrinter::GPrinter(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id)
    : GPeripheralComposite(name, defaultState, configuration, id, 0, pipeline::kDefaultAddOnKind,
                           pipeline::kAddOnModeNone) {
    rebuildStates(this);
}

GPrinter::GPrinter(const GPrinter& other)
    : GPeripheralComposite(other),
      printerMode_(other.printerMode_),
      jobControlChild_(other.jobControlChild_),
      languageChild_(other.languageChild_) {}

GPrinter::~GPrinter() {
    jobControlChild_ = nullptr;
    languageChild_ = nullptr;
}

QV_DEFINE_PERSISTENT(GPrinter, GPeripheralComposite, classid::GPrinter)

bool GPrinter::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto* printer = dynamic_cast<const GPrinter*>(&other);
    return printer && GPeripheral::equals(other) && printerMode_ == printer->printerMode_;
}

int GPrinter::isModeOne() const { return printerMode_ == pipeline::kPrinterModeOne ? 1 : 0; }

// --- Stored form -----------------------------------------------------------------------

QV_DEFINE_STORED_FIELDS(GPrinter, GPeripheralComposite)

void GPrinter::writeOwnFields(GFieldWriter& out) const {
    out.version(pipeline::kPrinterVersion);
    out.i32(printerMode_);
}

void GPrinter::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (in.version(version) && version == pipeline::kPrinterVersion) {
        int32_t mode = 0;
        if (in.i32(mode)) printerMode_ = mode;
    }
    findChildren();
}

// --- Children --------------------------------------------------------------------------

GPeripheral* GPrinter::directChildWithId(uint32_t id) const {
    for (uint32_t i = 0; i < childCount(); ++i) {
        GPeripheral* child = childAt(i);
        if (child && child->id() == id) return child;
    }
    return nullptr;
}

void GPrinter::findChildren() {
    jobControlChild_ = directChildWithId(pipeline::kJobControlChildId);
    languageChild_ = directChildWithId(pipeline::kLanguageChildId);
}

void GPrinter::insert(GObject* child) {
    if (!child) return;
    GPeripheral* peripheral = asPeripheral(child);
    if (!peripheral) {
        framework::releaseObject(child);
        return;
    }
    if (child->isKindOf(classid::GPdlPeripheral)) {
        if (GState* state = peripheral->currentState())
            state->insert(new GStringAttribute(peripheral->name(), pipeline::kChildNameAttributeId));
    }
    GPeripheralComposite::insert(child);
}

GObject* GPrinter::forgetChild(GObject* child) {
    // The generator's name leaves the shared state before the states are
    // merged anew, so that it is not carried into them.
    if (child->isKindOf(classid::GPdlPeripheral)) {
        if (GPeripheral* peripheral = asPeripheral(child); peripheral && peripheral->currentState())
            framework::releaseObject(peripheral->currentState()->removeById(pipeline::kChildNameAttributeId));
    }
    return GPeripheralComposite::remove(child);
}

GObject* GPrinter::remove(const GObject* child) {
    for (uint32_t i = 0; i < childCount(); ++i)
        if (childAt(i) == child) return forgetChild(childAt(i));
    return nullptr;
}

GObject* GPrinter::removeById(uint32_t id) {
    if (GPeripheral* child = directChildWithId(id)) return forgetChild(child);
    return GPeripheralComposite::removeById(id);
}

GObject* GPrinter::removeByClass(RWCollectableId classId) {
    for (uint32_t i = 0; i < childCount(); ++i)
        if (GPeripheral* child = childAt(i); child && child->isA() == classId) return forgetChild(child);
    return GPeripheralComposite::removeByClass(classId);
}

uint16_t GPrinter::adoptChild(GPeripheral& source, uint32_t childId) {
    // The source may be the very child or an attribute of the shared state
    // that is about to be removed: it is held while it is copied.
    GObjectPtr keep;
    if (source.referenceCount() >= 0) keep.assign(&source);
    if (GState* state = currentState()) framework::releaseObject(state->removeById(childId));
    framework::releaseObject(removeById(childId));
    clearCaches();
    if (GObject* copy = source.copy()) {
        // The child is found again by this id.
        copy->setId(childId);
        insert(copy);
    }
    rebuildStates(this);
    return 0;
}

uint16_t GPrinter::adoptLanguageChild(GPeripheral& generator) {
    return adoptChild(generator, pipeline::kLanguageChildId);
}

uint16_t GPrinter::adoptJobControlChild(GPeripheral& writer) {
    return adoptChild(writer, pipeline::kJobControlChildId);
}

// --- States ----------------------------------------------------------------------------

void GPrinter::rebuildStates(GPeripheral*) {
    refillConfiguration();
    findChildren();
    pipeline::shareMergedStates(*this);
    GPeripheral::rebuildStates(this);
}

uint16_t GPrinter::dispatchAttributes(const int&) { return 0; }

// --- The pipeline ----------------------------------------------------------------------

GCommand* GPrinter::processCommand(GCommand* cmd) { return GPeripheral::processCommand(cmd); }

GCommandPtr GPrinter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    // The command as it came in, for the printer's own handlers, and the
    // command passed on (which the children may replace).
    GCommandPtr original(cmd);
    GCommandPtr command(cmd);
    switch (original->isA()) {
    case classid::GDocumentStart: {
        loadAddOnsOf(jobControlChild_);
        loadAddOnsOf(languageChild_);
        check(command, onDocumentStart(static_cast<GDocumentStart&>(*original)));
        GPeripheral* jobControl = jobControlChild_;
        GPeripheral* language = languageChild_;
        // Without a page language nothing of the job could print: it fails
        // at once rather than every drawing vanish with success.
        if (!language) pipeline::failCommand(command, pipeline::kNoLanguageStatus);
        dispatchAndPassTo(jobControl, command, true);
        dispatchAndPassTo(language, command, true);
        break;
    }
    case classid::GDocumentEnd:
    case classid::GJobAbort:
    case classid::GPageEnd: {
        const RWCollectableId kind = original->isA();
        GPeripheral* jobControl = jobControlChild_;
        GPeripheral* language = languageChild_;
        if (kind == classid::GJobAbort || command->payload()) {
            if (kind == classid::GJobAbort) {
                passTo(language, command);
                passTo(jobControl, command);
            } else {
                dispatchAndPassTo(language, command, false);
                dispatchAndPassTo(jobControl, command, false);
            }
        }
        if (kind == classid::GDocumentEnd)
            check(command, onDocumentEnd(static_cast<GDocumentEnd&>(*original)));
        else if (kind == classid::GJobAbort)
            check(command, onJobAbort(static_cast<GJobAbort&>(*original)));
        else
            check(command, onPageEnd(static_cast<GPageEnd&>(*original)));
        if (kind != classid::GPageEnd) {
            removeAddOnsOf(languageChild_);
            removeAddOnsOf(jobControlChild_);
        }
        break;
    }
    default: {
        GPeripheral* language = languageChild_;
        if (!language) {
            pipeline::failCommand(command, pipeline::kNoLanguageStatus);
            break;
        }
        GObjectPtr hold(language);
        const uint16_t dispatched = dispatchTo(language, command, false);
        check(command, command->accept(*language));
        pipeline::failCommand(command, dispatched);
        // The break between the passes of a manual-duplex job may carry a
        // panel message for the job control, which writes it after the
        // first pass's last bytes. Only PCL 5e is entered again as it
        // was left: a PCL XL session or a PostScript job cut in two would
        // lose its state.
        if (original->isA() == classid::GManualDuplexFirstHalf && original->payload() && jobControlChild_ &&
            language->isA() == classid::GPcl5e && command.get() == original.get())
            passTo(jobControlChild_, command);
        break;
    }
    }
    return command;
}

// --- Job boundaries --------------------------------------------------------------------

void GPrinter::dropChannel() {
    GOutputChannel* channel = outputChannel();
    if (!channel) return;
    // The children took the channel over at document start; it is about to
    // go (or is not the printer's to keep pointing at).
    for (uint32_t i = 0; i < childCount(); ++i) {
        GPeripheral* child = childAt(i);
        if (child && child->outputChannel() == channel && !child->ownsChannel()) child->setOutputChannel(nullptr, 0);
    }
    setOutputChannel(nullptr, 0);
}

uint16_t GPrinter::onDocumentStart(GDocumentStart& command) {
    dropChannel();
    // A channel of its own is handed on in the command: the children write
    // to the same channel.
    pagesInDocument_ = 0;
    if (const uint16_t status = takeOverChannel(command)) return status;
    enterDocument();
    return 0;
}

uint16_t GPrinter::onDocumentEnd(GDocumentEnd&) {
    ++documentsEnded_;
    uint16_t status = 0;
    if (ownsChannel() && outputChannel()) status = outputChannel()->close();
    dropChannel();
    enterIdle();
    return status;
}

uint16_t GPrinter::onManualDuplexFirstHalf(GManualDuplexFirstHalf&) { return 0; }

uint16_t GPrinter::onPageEnd(GPageEnd&) {
    ++pagesInDocument_;
    GOutputChannel* channel = outputChannel();
    if (!channel) return pipeline::kChannelClosedStatus;
    return channel->isClosed() ? pipeline::kChannelClosedStatus : 0;
}

uint16_t GPrinter::onJobAbort(GJobAbort&) {
    enterIdle();
    uint16_t status = 0;
    if (ownsChannel() && outputChannel()) status = outputChannel()->abort();
    dropChannel();
    return status;
}
