/*
 * Forwards commands to an add-on object that lives in a loadable module and ties the object's
 * lifetime to the module's. createAddOn loads the library and keeps what the create entry answers
 * in addOn_; destroyAddOn hands it back through giveBack and only then unloads, because the
 * destroy entry is itself in the module. The constructor, processCommand and readOwnFields make
 * add-ons through createAddOn, and processCommand chooses between a held add-on, one made for a
 * single command, and none.
 */
#include "pipeline/peripheral_proxy.h"

#include "classlib/persist.h"
#include "framework/fields.h"
#include "framework/persistent_composite.h"
#include "graphics/command.h"
#include "pipeline/addon_peripheral.h"
#include "pipeline/pipeline_ids.h"

// --- Construction ----------------------------------------------------------------------

GPeripheralProxy::GPeripheralProxy() = default;

GPeripheralProxy::GPeripheralProxy(const RWWString& moduleName, int32_t kind, int32_t mode)
    : proxyKind_(kind), proxyMode_(mode), library_(moduleName) {
    // An unknown kind sets neither name. With kind 6 and mode 1, createAddOn loads the module but
    // stops at the null create name, so processCommand passes commands on unchanged.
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
    // The integer is read back as a GPeripheral pointer, so the module must convert to that type
    // before returning it; 0 means nothing was made.
    if (made) addOn_.assign(reinterpret_cast<GPeripheral*>(made));
}

void GPeripheralProxy::giveBack(GObject* object) {
    if (!object) return;
    // Cast first, so that the destroy entry gets the same pointer type the create entry answers.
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

QV_DEFINE_PERSISTENT(GPeripheralProxy, GPeripheral, classid::GPeripheralProxy)

bool GPeripheralProxy::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto* proxy = dynamic_cast<const GPeripheralProxy*>(&other);
    // The add-on is compared by address: a copy shares it, while two proxies that each made their
    // own from one module differ.
    return proxy && GPeripheral::equals(other) && library_.equals(proxy->library_) &&
           createEntryName_ == proxy->createEntryName_ && destroyEntryName_ == proxy->destroyEntryName_ &&
           proxyKind_ == proxy->proxyKind_ && proxyMode_ == proxy->proxyMode_ && addOn_.get() == proxy->addOn_.get();
}

QV_DEFINE_STORED_FIELDS(GPeripheralProxy, GPeripheral)

void GPeripheralProxy::writeOwnFields(GFieldWriter& out) const {
    out.version(pipeline::kProxyVersion);
    out.object(&library_);
    out.wstring(createEntryName_);
    out.wstring(destroyEntryName_);
    out.i32(proxyMode_);
    out.i32(proxyKind_);
    out.object(addOn_.get());
}

void GPeripheralProxy::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != pipeline::kProxyVersion) return;
    // Must come before the library and names are overwritten, since giving back uses the old ones.
    destroyAddOn();
    library_.unload();
    in.object(&library_);
    RWWString createName;
    RWWString destroyName;
    int32_t mode = 0;
    int32_t kind = 0;
    if (!in.good() || !in.wstring(createName) || !in.wstring(destroyName) || !in.i32(mode) || !in.i32(kind))
        return;
    createEntryName_ = createName;
    destroyEntryName_ = destroyName;
    proxyMode_ = mode;
    proxyKind_ = kind;
    // Runs in every mode; its load also keeps the module in place for the stored add-on, which
    // processCommand uses only while the library is loaded.
    createAddOn();
    GCountedPtr stored(in.objectAs<GObject>());
    // The stored add-on takes the place of the one just made, which goes
    // back to the module that made it rather than being deleted here.
    GObject* made = addOn_.exchange(nullptr);
    if (stored && dynamic_cast<GPeripheral*>(stored.get())) addOn_ = stored;
    giveBack(made);
    if (!addOn_) library_.unload();
}

// --- The pipeline ----------------------------------------------------------------------

GCommand* GPeripheralProxy::processCommand(GCommand* cmd) {
    // A held add-on is used whatever the mode: a mode 0 proxy restored with a stored add-on goes
    // this way and does not make one per command.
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
