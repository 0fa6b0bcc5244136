#include "pipeline/peripheral_proxy.h"

#include "classlib/persist.h"
#include "framework/persistent_composite.h"
#include "framework/stored_values.h"
#include "graphics/command.h"
#include "pipeline/addon_peripheral.h"
#include "pipeline/chain_ids.h"

namespace {

namespace stored = framework::stored;

void putWide(RWFile& f, const RWWString& text) { text.saveOn(f); }
void putWide(RWvostream& s, const RWWString& text) { text.saveOn(s); }
bool getWide(RWFile& f, RWWString& text) { return text.restoreFrom(f); }
bool getWide(RWvistream& s, RWWString& text) {
    text.restoreFrom(s);
    return s.good();
}

// Kind, mode and version: the fixed part of the stored form besides the
// two name counts.
constexpr uint32_t kFixedFieldsSize = 3 * sizeof(uint32_t) + 2 * sizeof(uint32_t);

}  // namespace

// --- Construction ----------------------------------------------------------------------

GPeripheralProxy::GPeripheralProxy() = default;

GPeripheralProxy::GPeripheralProxy(const RWWString& moduleName, int32_t kind, int32_t mode)
    : proxyKind_(kind), proxyMode_(mode), library_(moduleName) {
    pipeline::AddOnEntryNames names{};
    if (pipeline::addOnEntryNames(kind, names)) {
        createEntryName_ = RWWString(names.create);
        destroyEntryName_ = RWWString(names.destroy);
    }
    if (mode == pipeline::kAddOnModeKept) createAddOn();
}

GPeripheralProxy::GPeripheralProxy(const GPeripheralProxy& other)
    : GPeripheral(other),
      addOn_(other.addOn_),
      createEntryName_(other.createEntryName_),
      destroyEntryName_(other.destroyEntryName_),
      proxyKind_(other.proxyKind_),
      proxyMode_(other.proxyMode_),
      library_(other.library_) {
    // The shared add-on's code lives in the module: this proxy keeps the
    // module loaded for itself as long as it holds the add-on.
    if (addOn_) library_.load();
}

GPeripheralProxy::~GPeripheralProxy() { destroyAddOn(); }

// --- The add-on ------------------------------------------------------------------------

GPeripheral* GPeripheralProxy::addOn() const { return dynamic_cast<GPeripheral*>(addOn_.get()); }

void GPeripheralProxy::createAddOn() {
    if (!library_.load() || createEntryName_.isNull()) return;
    const intptr_t arguments[pipeline::kAddOnCreateArgumentCount] = {0, 0};
    const intptr_t made = library_.callProc(createEntryName_, arguments, pipeline::kAddOnCreateArgumentCount);
    if (made) addOn_.assign(reinterpret_cast<GPeripheral*>(made));
}

void GPeripheralProxy::giveBack(GObject* object) {
    if (!object) return;
    const intptr_t arguments[] = {reinterpret_cast<intptr_t>(dynamic_cast<GPeripheral*>(object))};
    if (!arguments[0]) {
        framework::releaseObject(object);
        return;
    }
    library_.callProc(destroyEntryName_, arguments, 1);
}

void GPeripheralProxy::destroyAddOn() {
    if (!addOn_) return;
    // The object itself when this proxy held its last reference, otherwise
    // a copy (another proxy still holds the add-on, and its module).
    giveBack(addOn_.exchange(nullptr));
    library_.unload();
}

// --- Root operations -------------------------------------------------------------------

GObject* GPeripheralProxy::newSpecies() const { return new GPeripheralProxy; }

GObject* GPeripheralProxy::copy() const { return new GPeripheralProxy(*this); }

RWCollectable* GPeripheralProxy::createInstance() { return new GPeripheralProxy; }

RWCollectableId GPeripheralProxy::isA() const { return classid::GPeripheralProxy; }

bool GPeripheralProxy::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPeripheralProxy || GPeripheral::isKindOf(classId);
}

bool GPeripheralProxy::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto* proxy = dynamic_cast<const GPeripheralProxy*>(&other);
    return proxy && GPeripheral::equals(other) && library_.equals(proxy->library_) &&
           createEntryName_ == proxy->createEntryName_ && destroyEntryName_ == proxy->destroyEntryName_ &&
           proxyKind_ == proxy->proxyKind_ && proxyMode_ == proxy->proxyMode_ && addOn_.get() == proxy->addOn_.get();
}

uint32_t GPeripheralProxy::binaryStoreSize() const {
    return GPeripheral::binaryStoreSize() + recursiveStoreSize(&library_) +
           2 * static_cast<uint32_t>(createEntryName_.length()) +
           2 * static_cast<uint32_t>(destroyEntryName_.length()) + addOn_.binaryStoreSize() + kFixedFieldsSize;
}

template <class Out>
void GPeripheralProxy::saveFields(Out& out) const {
    stored::putVersion(out, pipeline::kProxyVersion);
    recursiveSaveOn(out, &library_);
    putWide(out, createEntryName_);
    putWide(out, destroyEntryName_);
    stored::putI32(out, proxyMode_);
    stored::putI32(out, proxyKind_);
    addOn_.saveGuts(out);
}

template <class In>
void GPeripheralProxy::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != pipeline::kProxyVersion) return;
    destroyAddOn();
    library_.unload();
    recursiveRestoreFrom(in, &library_);
    RWWString createName;
    RWWString destroyName;
    int32_t mode = 0;
    int32_t kind = 0;
    if (!stored::isGood(in) || !getWide(in, createName) || !getWide(in, destroyName) ||
        !stored::getI32(in, mode) || !stored::getI32(in, kind))
        return;
    createEntryName_ = createName;
    destroyEntryName_ = destroyName;
    proxyMode_ = mode;
    proxyKind_ = kind;
    createAddOn();
    GCountedPtr stored;
    stored.restoreGuts(in);
    // The stored add-on takes the place of the one just made, which goes
    // back to the module that made it rather than being deleted here.
    GObject* made = addOn_.exchange(nullptr);
    if (stored && dynamic_cast<GPeripheral*>(stored.get())) addOn_ = stored;
    giveBack(made);
    if (!addOn_) library_.unload();
}

void GPeripheralProxy::saveGuts(RWvostream& stream) const {
    GPeripheral::saveGuts(stream);
    saveFields(stream);
}

void GPeripheralProxy::saveGuts(RWFile& file) const {
    GPeripheral::saveGuts(file);
    saveFields(file);
}

void GPeripheralProxy::restoreGuts(RWvistream& stream) {
    GPeripheral::restoreGuts(stream);
    restoreFields(stream);
}

void GPeripheralProxy::restoreGuts(RWFile& file) {
    GPeripheral::restoreGuts(file);
    restoreFields(file);
}

// --- The pipeline ----------------------------------------------------------------------

GCommand* GPeripheralProxy::processCommand(GCommand* cmd) {
    if (addOn_ && library_.isLoaded()) {
        GObjectPtr hold(addOn_.get());
        return addOn()->processCommand(cmd);
    }
    if (proxyMode_ != pipeline::kAddOnModeEachCommand) return cmd;
    createAddOn();
    if (addOn_ && library_.isLoaded()) cmd = addOn()->processCommand(cmd);
    destroyAddOn();
    // A module whose create entry made nothing is not kept loaded either.
    library_.unload();
    return cmd;
}

uint32_t GPeripheralProxy::layoutFlags() { return 0; }
