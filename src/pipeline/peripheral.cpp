#include "pipeline/peripheral.h"

#include <vector>

#include "classlib/persist.h"
#include "framework/configuration.h"
#include "framework/fields.h"
#include "framework/object_ptr.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "pipeline/command_composite_on_disk.h"
#include "pipeline/composite_children.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "platform/provider_registry.h"
#include "runtime/heap.h"

GPeripheral* asPeripheral(GObject* object) {
    if (!object || !object->isKindOf(classid::GPeripheral)) return nullptr;
    return dynamic_cast<GPeripheral*>(object);
}

void pipeline::failCommand(GCommandPtr& cmd, uint16_t status) {
    if (!status || !cmd || cmd->isA() == classid::GErrorCommand) return;
    if (auto* error = new GErrorCommand(status, cmd.get(), 0)) cmd.assign(error);
}

namespace {

GState* newState() { return new GState(pipeline::kPeripheralStateId); }

GConfiguration* newConfiguration() { return new GConfiguration(pipeline::kConfigurationId); }

// Marks every attribute under the state pending, nested composites (a
// graphic's bundle filed whole) included, so that all of them are sent
// again with the next dispatch.
void markPendingDeep(GObject& composite) {
    pipeline::OwnedIterator it(composite.createIterator());
    if (!it) return;
    while (it->advance()) {
        auto* child = dynamic_cast<GEnableable*>(it->current());
        if (!child) continue;
        child->enable();
        if (child->asComposite()) markPendingDeep(*child);
    }
}

// The parent lists written (or read) in the store operation that is
// running on this thread, so that a list met again is written as a
// reference to the first. A table lives from the outermost scope's start to
// its end: a peripheral's stored form is one scope, and a class whose stored
// form holds several peripheral parts can open one around them.
struct ListTable {
    std::vector<const void*> lists;
    int depth = 0;
};
thread_local ListTable t_saveLists;
thread_local ListTable t_restoreLists;

// Counts the peripherals made on this thread: a parent read while it moves
// was made from the record, not found among objects restored before (also
// when its restore stopped before its own fields, so that the link still
// owns it).
thread_local uint64_t t_peripheralsMade = 0;

ListTable& tableOf(GPeripheral::StoredFormScope::Direction direction) {
    return direction == GPeripheral::StoredFormScope::saving ? t_saveLists : t_restoreLists;
}

// 1-based index of the list in the table, 0 when absent.
int32_t indexOf(const ListTable& table, const void* list) {
    for (std::size_t i = 0; i < table.lists.size(); ++i)
        if (table.lists[i] == list) return static_cast<int32_t>(i + 1);
    return 0;
}

const void* listAt(const ListTable& table, int32_t index) {
    return index >= 1 && static_cast<std::size_t>(index) <= table.lists.size() ? table.lists[index - 1] : nullptr;
}

}  // namespace

GPeripheral::StoredFormScope::StoredFormScope(Direction direction) : direction_(direction) {
    ++tableOf(direction_).depth;
}

GPeripheral::StoredFormScope::~StoredFormScope() {
    ListTable& table = tableOf(direction_);
    if (--table.depth == 0) table.lists.clear();
}

struct GPeripheral::ParentLink : public GHeapObject {
    GPeripheral* parent;
    ParentLink* next;
    // A parent made from this peripheral's own stored parent list has no
    // other owner: the link holds it (a reference another holder may share).
    GObjectPtr owned;
};

// --- Construction ----------------------------------------------------------------------

GPeripheral::GPeripheral()
    : currentState_(newState()), defaultState_(newState()), configuration_(newConfiguration()) {
    ++t_peripheralsMade;
}

GPeripheral::GPeripheral(const uint32_t& id)
    : GEnableable(id), currentState_(newState()), defaultState_(newState()), configuration_(newConfiguration()) {
    ++t_peripheralsMade;
}

GPeripheral::GPeripheral(const RWCString& name, GState* defaultState, GConfiguration* configuration,
                         const uint32_t& id, uint32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GEnableable(id), name_(name), addOnListId_(addOnListId), addOnKind_(addOnKind), addOnMode_(addOnMode) {
    setConfiguration(configuration ? configuration : newConfiguration());
    setDefaultState(defaultState ? defaultState : newState());
    setCurrentState(newState());
    reset();
    ++t_peripheralsMade;
}

GPeripheral::GPeripheral(const GPeripheral& other) : GEnableable(other) {
    copyFrom(other);
    ++t_peripheralsMade;
}

GPeripheral& GPeripheral::operator=(const GPeripheral& other) {
    if (this == &other || !differs(other)) return *this;
    GEnableable::operator=(other);
    setEnabled(other.enabledFlag());
    deleteOwnedChannel();
    outputChannel_ = nullptr;
    ownsChannel_ = 0;
    freeParents();
    copyFrom(other);
    return *this;
}

void GPeripheral::copyFrom(const GPeripheral& other) {
    name_ = other.name_;
    ParentLink** tail = &parents_;
    for (ParentLink* link = other.parents_; link; link = link->next) {
        auto* copy = new ParentLink{{}, link->parent, nullptr, {}};
        if (!copy) break;
        *tail = copy;
        tail = &copy->next;
    }
    addOnListId_ = other.addOnListId_;
    addOnKind_ = other.addOnKind_;
    addOnMode_ = other.addOnMode_;
    active_ = other.active_;
    currentState_ = other.currentState_;
    defaultState_ = other.defaultState_;
    configuration_ = other.configuration_;
    jobState_ = pipeline::kJobIdle;
    clearCaches();
}

GPeripheral::~GPeripheral() {
    deleteOwnedChannel();
    freeParents();
}

void GPeripheral::freeParents() {
    while (parents_) {
        ParentLink* next = parents_->next;
        delete parents_;
        parents_ = next;
    }
}

void GPeripheral::deleteOwnedChannel() {
    if (ownsChannel_) delete outputChannel_;
    ownsChannel_ = 0;
}

void GPeripheral::setOutputChannel(GOutputChannel* channel, int32_t owns) {
    if (channel != outputChannel_) deleteOwnedChannel();
    outputChannel_ = channel;
    ownsChannel_ = channel && owns ? 1 : 0;
}

uint16_t GPeripheral::takeOverChannel(GDocumentStart& command) {
    if (GOutputChannel* carried = command.outputChannel()) {
        setOutputChannel(carried, 0);
        return 0;
    }
    GOutputChannel* channel =
        GProviderRegistry::instance().createChannel(command.device(), command.portName(), pipeline::kAnyChannelMask);
    if (!channel || !channel->isUsable()) {
        delete channel;
        setOutputChannel(nullptr, 0);
        return pipeline::kNoChannelStatus;
    }
    setOutputChannel(channel, 1);
    command.setOutputChannel(channel);
    return channel->open(command.documentName());
}

void GPeripheral::clearCaches() {
    graphicsState_ = nullptr;
    pageState_ = nullptr;
    documentState_ = nullptr;
}

// --- Root operations -------------------------------------------------------------------

QV_DEFINE_KIND(GPeripheral, GEnableable, classid::GPeripheral)

namespace {
bool sameOrEqual(GObject* a, GObject* b) {
    if (a == b) return true;
    return a && b && a->equals(*b);
}
}  // namespace

bool GPeripheral::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* peripheral = dynamic_cast<const GPeripheral*>(&other);
    if (!peripheral || !GEnableable::equals(other)) return false;
    if (!(name_ == peripheral->name_) || jobState_ != peripheral->jobState_ ||
        addOnListId_ != peripheral->addOnListId_ || addOnKind_ != peripheral->addOnKind_ ||
        addOnMode_ != peripheral->addOnMode_ || active_ != peripheral->active_)
        return false;
    const ParentLink* a = parents_;
    const ParentLink* b = peripheral->parents_;
    for (; a && b; a = a->next, b = b->next)
        if (a->parent != b->parent) return false;
    if (a || b) return false;
    return sameOrEqual(defaultState_.get(), peripheral->defaultState_.get()) &&
           sameOrEqual(currentState_.get(), peripheral->currentState_.get()) &&
           sameOrEqual(configuration_.get(), peripheral->configuration_.get());
}

GObject* GPeripheral::deepCopy() {
    auto* result = dynamic_cast<GPeripheral*>(copy());
    if (!result) return nullptr;
    if (GObject* state = currentState_.deepCopyObject()) result->currentState_.assign(state);
    if (GObject* state = defaultState_.deepCopyObject()) result->defaultState_.assign(state);
    if (GObject* configuration = configuration_.deepCopyObject()) result->configuration_.assign(configuration);
    result->clearCaches();
    return result;
}

QV_DEFINE_STORED_FIELDS(GPeripheral, GEnableable)

void GPeripheral::writeParents(GFieldWriter& out) const {
    StoredFormScope scope(StoredFormScope::saving);
    // Counting measures the whole list, and leaves the table of a save
    // that may be running alone.
    if (!out.counting()) {
        if (const int32_t index = indexOf(t_saveLists, &parents_)) {
            out.ch(pipeline::kParentListReferenceMarker);
            out.i32(index);
            return;
        }
        t_saveLists.lists.push_back(&parents_);
    }
    out.ch(pipeline::kParentListMarker);
    out.u32(parentCount());
    for (const ParentLink* link = parents_; link; link = link->next) out.object(link->parent);
}

void GPeripheral::writeOwnFields(GFieldWriter& out) const {
    // The list table spans this peripheral's whole save, nested ones too.
    StoredFormScope scope(StoredFormScope::saving);
    out.version(pipeline::kPeripheralVersion);
    out.object(defaultState_.get());
    out.object(currentState_.get());
    out.object(configuration_.get());
    writeParents(out);
    out.string(name_);
    out.u32(addOnListId_);
    out.i32(addOnKind_);
    out.i32(addOnMode_);
}

bool GPeripheral::readParents(GFieldReader& in) {
    StoredFormScope scope(StoredFormScope::restoring);
    char marker = 0;
    if (!in.ch(marker)) return false;
    if (marker == pipeline::kParentListReferenceMarker) {
        int32_t index = 0;
        if (!in.i32(index)) return false;
        if (listAt(t_restoreLists, index) != &parents_) {
            rwReportError(RWErrorKind::formatError, "parent list reference %d names another list", index);
            in.markFailed();
            return false;
        }
        return true;
    }
    if (marker != pipeline::kParentListMarker) {
        rwReportError(RWErrorKind::formatError, "parent list marker 0x%02x", static_cast<unsigned char>(marker));
        in.markFailed();
        return false;
    }
    freeParents();
    t_restoreLists.lists.push_back(&parents_);
    uint32_t count = 0;
    if (!in.u32(count)) return false;
    if (!in.canHold(count)) {
        in.markFailed();
        return false;
    }
    RWCycleReferenceScope cycles;
    for (uint32_t i = 0; i < count && in.good(); ++i) {
        // A parent whose own restore is still running reads as null: the
        // composite that contains this peripheral registers itself again.
        const uint64_t madeBefore = t_peripheralsMade;
        GPeripheral* parent = in.objectAs<GPeripheral>();
        if (!parent) continue;
        addParent(parent);
        if (t_peripheralsMade == madeBefore) continue;
        // Made from this record: nobody else holds it, the link does.
        for (ParentLink* link = parents_; link; link = link->next) {
            if (link->parent != parent || link->owned) continue;
            link->owned.assign(parent);
            break;
        }
    }
    return in.good();
}

void GPeripheral::readOwnFields(GFieldReader& in) {
    StoredFormScope scope(StoredFormScope::restoring);
    uint32_t version = 0;
    if (!in.version(version) || version != pipeline::kPeripheralVersion) return;
    // Only objects of the right kind are taken; a missing one keeps what
    // the peripheral has.
    if (GState* state = in.objectAs<GState>()) defaultState_.assign(state);
    if (!in.good()) return;
    if (GState* state = in.objectAs<GState>()) currentState_.assign(state);
    if (!in.good()) return;
    if (GConfiguration* configuration = in.objectAs<GConfiguration>()) configuration_.assign(configuration);
    if (!in.good()) return;
    clearCaches();
    if (!readParents(in)) return;
    RWCString name;
    if (!in.string(name)) return;
    name_ = name;
    clearCaches();
    jobState_ = pipeline::kJobIdle;
    uint32_t listId = 0;
    int32_t kind = 0;
    int32_t mode = 0;
    if (!in.u32(listId) || !in.i32(kind) || !in.i32(mode)) return;
    addOnListId_ = listId;
    addOnKind_ = kind;
    addOnMode_ = mode;
}

uint16_t GPeripheral::accept(GPeripheral& target) {
    GState* state = currentState();
    if (!state) return 0;
    GObjectPtr hold(state);
    uint16_t status = 0;
    for (uint32_t i = 0; i < state->entries(); ++i) {
        auto* attribute = dynamic_cast<GEnableable*>(state->at(i));
        if (!attribute) continue;
        GObjectPtr keep(attribute);
        if (const uint16_t result = attribute->accept(target)) status = result;
    }
    disable();
    return status;
}

// --- The pipeline ----------------------------------------------------------------------

GCommand* GPeripheral::processCommand(GCommand* cmd) {
    GCommandPtr command(cmd);
    if (cmd && isActive()) {
        cmd->clearChanged();
        if (cmd->asComposite()) {
            command = processComposite(command);
        } else if (cmd->isA() != classid::GNoCommand && cmd->isA() != classid::GErrorCommand) {
            uint16_t dispatched = 0;
            if (GObject* payload = cmd->payload()) {
                // The payload stays alive while it is merged, whatever the
                // merge lets go.
                GObjectPtr hold(payload);
                mergeAttributes(dynamic_cast<GState*>(payload));
                dispatched = dispatchAttributes(static_cast<int>(payload->id()));
            }
            command = filterCommand(command);
            // The command itself is still handled (its drawing goes nowhere
            // once the output stopped, but the job and page boundaries keep
            // their state), and then fails with what its attributes met.
            pipeline::failCommand(command, dispatched);
        }
    }
    // The caller owns what comes back: the local reference goes without
    // deleting.
    GCommand* result = command.get();
    command.release();
    return result;
}

GCommandPtr GPeripheral::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const uint16_t status = cmd->accept(*this);
    if (status == 0) return cmd;
    auto* error = new GErrorCommand(status, cmd.get());
    // Without memory for the error command the failed command goes on.
    return error ? GCommandPtr(error) : cmd;
}

GCommandPtr GPeripheral::processComposite(GCommandPtr& cmd) {
    if (!cmd || !cmd->asComposite()) return cmd;
    const bool onDisk = cmd->isA() == classid::GCommandCompositeOnDisk;
    pipeline::OwnedIterator it(cmd->createIterator());
    if (!it) return cmd;
    auto* store = onDisk ? static_cast<GCommandCompositeOnDisk*>(cmd.get()) : nullptr;
    GCommandPtr failure;
    bool lackedMemory = false;
    while (isActive()) {
        const uint32_t failedBefore = runtime::failedAllocations();
        if (!it->advance()) break;
        GObjectPtr current = onDisk ? it->currentRef() : GObjectPtr(it->current());
        // An element of a page kept on disk that cannot be read back ends
        // the page here: what follows it would print without it.
        if (store && store->hasError()) {
            lackedMemory = runtime::failedAllocations() != failedBefore;
            break;
        }
        auto* element = dynamic_cast<GCommand*>(current.get());
        if (!element) continue;
        GCommandPtr elementRef(element);
        GCommandPtr result(processCommand(element));
        if (!result) continue;
        if (result->isA() == classid::GErrorCommand) {
            failure = result;
            break;
        }
        if (result.get() != element || element->differs(*result) || result->changed()) {
            result->clearChanged();
            if (onDisk)
                it->insertRef(GObjectPtr(result.get()));
            else
                it->insert(result.get());
            cmd->setChanged(1);
            // An element that could not be written back stops the page too.
            if (store && store->hasError()) {
                lackedMemory = runtime::failedAllocations() != failedBefore;
                break;
            }
        }
    }
    // A page kept on disk that could not be read back whole (its file
    // damaged or gone, or memory for an element ran out) would print short:
    // the failure goes to the caller, saying which.
    if (!failure && store && store->hasError()) {
        auto* error = new GErrorCommand(
            lackedMemory ? pipeline::kStoreNoMemoryStatus : pipeline::kStoreUnreadableStatus, cmd.get());
        if (error) failure = GCommandPtr(error);
    }
    return failure ? failure : cmd;
}

void GPeripheral::mergeAttributes(GState* payload) {
    if (!payload) return;
    GState* target = stateFor(static_cast<int>(payload->id()));
    if (target)
        target->assign(*payload);
    else if (GState* current = currentState())
        current->insert(payload);
}

// Deviation: the statuses of the attribute handlers are not ignored. A
// handler that met the generator's kept write failure hands it back and
// clears it; dropped here, the failure of a pen, brush or pattern download
// never reached the caller and the job passed as printed.
uint16_t GPeripheral::dispatchAttributes(const int& id) {
    GState* state = stateFor(id);
    if (!state) return 0;
    GObjectPtr holdState(state);
    uint16_t failed = 0;
    auto keep = [&failed](uint16_t status) {
        if (!failed) failed = status;
    };
    if (id == static_cast<int>(graphics::kGraphicsStateId)) {
        // A new transform changes how everything else is drawn: it goes
        // first, and everything of the graphics state is sent again after
        // it.
        auto* transform = dynamic_cast<GEnableable*>(state->findByClass(classid::GTransformAttribute));
        if (transform && transform->isEnabled()) {
            GObjectPtr hold(transform);
            keep(transform->accept(*this));
            markPendingDeep(*state);
            transform->disable();
        }
    }
    // A handler may change the state while it runs: each attribute is held
    // while it is sent, and the walk rereads the count.
    for (uint32_t i = 0; i < state->entries(); ++i) {
        auto* attribute = dynamic_cast<GEnableable*>(state->at(i));
        if (!attribute || !attribute->isEnabled()) continue;
        GObjectPtr hold(attribute);
        keep(attribute->accept(*this));
    }
    return failed;
}

GState* GPeripheral::stateFor(const int& id) {
    GState** cache = nullptr;
    if (id == static_cast<int>(graphics::kGraphicsStateId))
        cache = &graphicsState_;
    else if (id == static_cast<int>(graphics::kPageStateId))
        cache = &pageState_;
    else if (id == static_cast<int>(graphics::kDocumentStateId))
        cache = &documentState_;
    GState* current = currentState();
    if (!cache || !current) return current;
    if (*cache) return *cache;
    // The sub-states are plain states among the current state's children.
    for (uint32_t i = 0; i < current->entries(); ++i) {
        GObject* child = current->at(i);
        if (child && child->isA() == classid::GState && child->id() == static_cast<uint32_t>(id)) {
            *cache = static_cast<GState*>(child);
            return *cache;
        }
    }
    GState* created = new GState(static_cast<uint32_t>(id));
    if (!created) return nullptr;
    current->insert(created);
    const int64_t index = current->indexOfKey(classid::GState, static_cast<uint32_t>(id));
    if (index < 0 || current->at(static_cast<uint32_t>(index)) != created) return nullptr;
    *cache = created;
    return created;
}

// --- States and configuration ---------------------------------------------------------

void GPeripheral::setDefaultState(GState* s) {
    if (!s) s = newState();
    if (!s) return;
    s->setId(pipeline::kPeripheralStateId);
    defaultState_.assign(s);
}

int GPeripheral::setCurrentState(GState* s) {
    if (!s) s = newState();
    if (s) {
        s->setId(pipeline::kPeripheralStateId);
        currentState_.assign(s);
    }
    clearCaches();
    return 0;
}

void GPeripheral::setConfiguration(GConfiguration* c) {
    if (!c) c = newConfiguration();
    if (c) configuration_.assign(c);
    rebuildStates(this);
}

GState* GPeripheral::takeDefaultState() {
    GObject* previous = defaultState_.exchange(newState());
    return dynamic_cast<GState*>(previous);
}

GState* GPeripheral::takeCurrentState() {
    GObject* previous = currentState_.exchange(newState());
    clearCaches();
    return dynamic_cast<GState*>(previous);
}

GConfiguration* GPeripheral::takeConfiguration() {
    GObject* previous = configuration_.exchange(newConfiguration());
    rebuildStates(this);
    return dynamic_cast<GConfiguration*>(previous);
}

void GPeripheral::reset() {
    active_ = 1;
    GObject* fresh = defaultState_.deepCopyObject();
    if (!fresh) fresh = newState();
    currentState_.assign(fresh);
    clearCaches();
    rebuildStates(this);
    deleteOwnedChannel();
    outputChannel_ = nullptr;
}

void GPeripheral::setName(const RWCString& name) { name_ = name; }

void GPeripheral::addParent(GPeripheral* p) {
    if (!p) return;
    auto* link = new ParentLink{{}, p, nullptr, {}};
    if (!link) return;
    ParentLink** tail = &parents_;
    while (*tail) tail = &(*tail)->next;
    *tail = link;
}

void GPeripheral::removeParent(GPeripheral* p) {
    for (ParentLink** at = &parents_; *at; at = &(*at)->next) {
        if ((*at)->parent != p) continue;
        ParentLink* gone = *at;
        *at = gone->next;
        delete gone;
        return;
    }
}

void GPeripheral::rebuildStates(GPeripheral*) {
    for (ParentLink* link = parents_; link; link = link->next) link->parent->rebuildStates(this);
}

uint32_t GPeripheral::parentCount() const {
    uint32_t count = 0;
    for (const ParentLink* link = parents_; link; link = link->next) ++count;
    return count;
}

GPeripheral* GPeripheral::parentAt(uint32_t index) const {
    for (const ParentLink* link = parents_; link; link = link->next, --index)
        if (index == 0) return link->parent;
    return nullptr;
}

void GPeripheral::enterDocument() { jobState_ = pipeline::kJobInDocument; }
void GPeripheral::enterPage() { jobState_ = pipeline::kJobInPage; }
void GPeripheral::enterIdle() { jobState_ = pipeline::kJobIdle; }

GState* GPeripheral::currentState() { return static_cast<GState*>(currentState_.get()); }
GState* GPeripheral::defaultState() { return static_cast<GState*>(defaultState_.get()); }
GConfiguration* GPeripheral::configuration() { return static_cast<GConfiguration*>(configuration_.get()); }
RWCString GPeripheral::name() const { return name_; }
int GPeripheral::isInDocument() const { return jobState_ == pipeline::kJobInDocument ? 1 : 0; }
int GPeripheral::isInPage() const { return jobState_ == pipeline::kJobInPage ? 1 : 0; }
int GPeripheral::allowsMonochromeSurface() const { return 1; }

std::pair<GReal, GReal> GPeripheral::scaleFactors(GState*, GState*, int32_t, uint32_t*) {
    return {GReal(int32_t{1}), GReal(int32_t{1})};
}

GState* GPeripheral::pageAttributesPassedOn(GState*, GState*, int32_t) { return nullptr; }

uint32_t GPeripheral::layoutFlags() { return 0; }

// --- Typed handlers ---------------------------------------------------------------------

// Every handler but those of the job boundaries answers 0.
#define QV_DEFINE_HANDLER_graphic(handler, Class) \
    uint16_t GPeripheral::handler(Class&) { return 0; }
#define QV_DEFINE_HANDLER_command QV_DEFINE_HANDLER_graphic
#define QV_DEFINE_HANDLER_attribute QV_DEFINE_HANDLER_graphic
#define QV_DEFINE_HANDLER_language QV_DEFINE_HANDLER_graphic
#define QV_DEFINE_HANDLER_job(handler, Class)
#define QV_DEFINE_HANDLER(handler, Class, Kind, Generators) QV_DEFINE_HANDLER_##Kind(handler, Class)
QV_PERIPHERAL_HANDLERS(QV_DEFINE_HANDLER)
#undef QV_DEFINE_HANDLER
#undef QV_DEFINE_HANDLER_job
#undef QV_DEFINE_HANDLER_language
#undef QV_DEFINE_HANDLER_attribute
#undef QV_DEFINE_HANDLER_command
#undef QV_DEFINE_HANDLER_graphic

uint16_t GPeripheral::onDocumentStart(GDocumentStart&) {
    enterDocument();
    return 0;
}

uint16_t GPeripheral::onDocumentEnd(GDocumentEnd&) {
    enterIdle();
    return 0;
}

uint16_t GPeripheral::onPageStart(GPageStart&) {
    enterPage();
    return 0;
}

uint16_t GPeripheral::onPageEnd(GPageEnd&) {
    enterDocument();
    return 0;
}

uint16_t GPeripheral::onJobAbort(GJobAbort&) {
    enterIdle();
    if (ownsChannel_ && outputChannel_) return outputChannel_->abort();
    return 0;
}
