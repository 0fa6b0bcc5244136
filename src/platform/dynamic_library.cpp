/*
 * Loads an add-on module through the engine's image loader and calls its exported entry points by
 * name. Both forms of callProc go through load(), which checks the stored name, maps the image and
 * runs the module's enable entry; later calls find loaded_ set and go straight to the lookup.
 * loaded_, image_ and context_ change together: load() sets them and unload() clears them, after
 * handing the context back to the module. Copying or restoring an object carries over the name but
 * no loaded image.
 */
#include "platform/dynamic_library.h"

#include <algorithm>

#include "classlib/cstring.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "platform/platform_ids.h"
#include "platform/unicode.h"

using namespace platform;

namespace {

constexpr char16_t kBackslash = u'\\';
constexpr char16_t kSlash = u'/';
constexpr char16_t kColon = u':';
constexpr char16_t kFirstPrintable = u' ';
constexpr char16_t kDelete = 0x7F;
constexpr const char16_t* kParentDirectory = u"..";
constexpr const char16_t* kCurrentDirectory = u".";

}  // namespace

// --- Construction ----------------------------------------------------------------------

GDynamicLibrary::GDynamicLibrary() = default;

GDynamicLibrary::GDynamicLibrary(const RWWString& moduleName) : moduleName_(moduleName) {}

// The image handle is left behind on purpose: with it in two objects, both destructors would
// unload the same image.
GDynamicLibrary::GDynamicLibrary(const GDynamicLibrary& other) : GObject(), moduleName_(other.moduleName_) {}

GDynamicLibrary& GDynamicLibrary::operator=(const GDynamicLibrary& other) {
    if (this == &other) return *this;
    // The old module has to go while image_ and context_ still belong to it; afterwards the new
    // name is loaded on the next call.
    unload();
    GObject::operator=(other);
    moduleName_ = other.moduleName_;
    return *this;
}

GDynamicLibrary::~GDynamicLibrary() { unload(); }

QV_DEFINE_PERSISTENT(GDynamicLibrary, GObject, classid::GDynamicLibrary)
QV_DEFINE_STORED_FIELDS(GDynamicLibrary, GObject)

// --- Collectable and framework operations ------------------------------------------------

bool GDynamicLibrary::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto* library = dynamic_cast<const GDynamicLibrary*>(&other);
    // Load state counts, so two handles with the same id and name differ while only one of them is
    // loaded.
    return library && id() == library->id() && moduleName_ == library->moduleName_ &&
           loaded_ == library->loaded_ && image_ == library->image_;
}

void GDynamicLibrary::writeOwnFields(GFieldWriter& out) const {
    out.version(kDynamicLibraryVersion);
    out.wstring(moduleName_);
}

// A restored object is never loaded: the name is taken when it arrived and
// the module unloaded.
void GDynamicLibrary::readOwnFields(GFieldReader& in) {
    // A version mismatch returns before anything is touched, so the name and a loaded module both
    // stay.
    if (!in.expectVersion(kDynamicLibraryVersion)) return;
    RWWString name;
    if (in.wstring(name)) moduleName_ = std::move(name);
    unload();
}

// --- Loading -------------------------------------------------------------------------------

bool GDynamicLibrary::isAcceptableModuleName(const RWWString& moduleName) {
    const std::size_t n = moduleName.length();
    if (n == 0 || n > kMaxModuleNameLength) return false;
    const bool badCharacter = std::any_of(moduleName.str().begin(), moduleName.str().end(), [](char16_t c) {
        return c == kBackslash || c == kSlash || c == kColon || c < kFirstPrintable || c == kDelete;
    });
    if (badCharacter) return false;
    // The search covers the whole name, so "a..b" is refused as well as "..".
    if (moduleName.index(kParentDirectory) != RWWString::npos) return false;
    return !(moduleName == RWWString(kCurrentDirectory));
}

RWWString GDynamicLibrary::modulePath(const RWWString& moduleName) {
    RWWString path(kModuleDirectory);
    path += moduleName;
    return path;
}

int32_t GDynamicLibrary::load() {
    if (loaded_) return loaded_;
    // A name that is not a bare file name never reaches the loader.
    if (!isAcceptableModuleName(moduleName_)) return 0;
    const RWWString path = modulePath(moduleName_);
    HANDLE image = EngLoadImage(path.data());
    if (!image) return 0;
    // Both fields must be set before the enable call: findEntry() needs image_, and unload() does
    // nothing while loaded_ is 0, which would leave a declining module mapped.
    image_ = image;
    loaded_ = 1;
    auto enable = reinterpret_cast<EnableProc>(findEntry(kEnableAddonEntry));
    if (enable) context_ = enable(kEnableAddonArgument);
    // After a refusal unload() still calls the disable entry if there is one, with context 0, and
    // resets loaded_, so the return below answers 0.
    if (!enable || context_ == 0) unload();
    return loaded_;
}

void GDynamicLibrary::unload() {
    if (!loaded_) return;
    // The disable entry is code inside the image, so it has to run before the image is unmapped.
    if (auto disable = reinterpret_cast<EnableProc>(findEntry(kDisableAddonEntry))) disable(context_);
    EngUnloadImage(image_);
    image_ = nullptr;
    loaded_ = 0;
    context_ = 0;
}

void* GDynamicLibrary::findEntry(const char* entryName) const {
    if (!image_ || !entryName) return nullptr;
    return EngFindImageProcAddress(image_, entryName);
}

// --- Calls ------------------------------------------------------------------------------------

intptr_t GDynamicLibrary::callProc(const char* entryName, const intptr_t* arguments, std::size_t count) {
    // A 0 from here looks the same as an entry point that answered 0; callers can't tell the two
    // apart.
    if (!entryName || !load()) return 0;
    auto entry = reinterpret_cast<ArgumentArrayProc>(findEntry(entryName));
    if (!entry) return 0;
    if (!arguments) count = 0;
    // An entry point reads as many arguments as it expects: hand it at
    // least the minimum, padded with zeros, so it never reads past them.
    if (count >= kMinProcArguments) return entry(arguments);
    // With three arguments given, slots 0 to 2 hold them and the remaining slots stay 0. The array
    // lives only for the call, so an entry point must not keep the pointer.
    intptr_t padded[kMinProcArguments] = {};
    std::copy(arguments, arguments + count, padded);
    return entry(padded);
}

intptr_t GDynamicLibrary::callProc(const RWWString& entryName, const intptr_t* arguments, std::size_t count) {
    RWCString narrow;
    wideToNarrow(entryName, narrow);
    return callProc(narrow.data(), arguments, count);
}

uint16_t GDynamicLibrary::callProc(const char* entryName, uint32_t value, void* data) {
    if (!entryName || !load()) return 0;
    auto entry = reinterpret_cast<ValueDataProc>(findEntry(entryName));
    if (!entry) return 0;
    // Only the low half survives: an answer of 0x10005 comes back as 5.
    return static_cast<uint16_t>(entry(value, data));
}

uint16_t GDynamicLibrary::callProc(const RWWString& entryName, uint32_t value, void* data) {
    RWCString narrow;
    wideToNarrow(entryName, narrow);
    return callProc(narrow.data(), value, data);
}

// --- Registration -------------------------------------------------------------------------------

namespace {
const framework::GClassRegistration kLibraryClasses[] = {
    {classid::GDynamicLibrary, "GDynamicLibrary", &GDynamicLibrary::createInstance},
};
framework::GClassGroup g_libraryClasses(kLibraryClasses);
}  // namespace

namespace platform {

bool registerDynamicLibraryClasses() {
    return g_libraryClasses.registerClasses(&framework::unregisterGroup<g_libraryClasses>);
}

}  // namespace platform
