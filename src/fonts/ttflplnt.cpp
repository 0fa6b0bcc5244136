/*
 * Maps an engine font object to a shared font-file implementation. fontFileFor compares the object
 * with the pool's descriptors, each a snapshot of family name, italic bit, weight and file
 * identity taken by create. It uses the implementation of the first match, or makes a new one and
 * appends its descriptor, and then returns a handle on it from makeHandle.
 */
#include "fonts/ttflplnt.h"

#include <cstring>

#include "fonts/tt_font_file.h"
#include "fonts/tt_font_file_nt.h"
#include "runtime/heap.h"

namespace {
constexpr const char* kPlntLockSource = ".\\winnt\\ttflplnt";

// The family name of the metrics (its units and count), read inside the
// metrics block only.
const WCHAR* familyOf(const IFIMETRICS* ifi, uint32_t& length) {
    length = 0;
    if (!ifi || ifi->dpwszFamilyName <= 0 || uint64_t(ifi->dpwszFamilyName) >= ifi->cjThis) return nullptr;
    const auto* name =
        reinterpret_cast<const WCHAR*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFamilyName);
    // Room is in whole units up to the block's end: with cjThis 100 and an offset of 90 it is 5,
    // so a name of up to 4 units passes and 5 units without a zero are refused as unterminated.
    const uint64_t room = (ifi->cjThis - uint64_t(ifi->dpwszFamilyName)) / 2;
    uint64_t n = 0;
    while (n < room && name[n]) ++n;
    if (n == room) return nullptr;
    length = uint32_t(n);
    return name;
}
}  // namespace

GTTFontDescriptorNT* GTTFontDescriptorNT::create(GTTFontFileImp* implementation, FONTOBJ* fontObject) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(fontObject);
    uint32_t length = 0;
    const WCHAR* family = familyOf(ifi, length);
    if (!family) return nullptr;
    auto* d = new GTTFontDescriptorNT(implementation);
    if (!d) return nullptr;
    d->familyName_ = static_cast<WCHAR*>(runtime::malloc((length + 1) * sizeof(WCHAR)));
    if (!d->familyName_) {
        delete d;
        return nullptr;
    }
    std::memcpy(d->familyName_, family, length * sizeof(WCHAR));
    d->familyName_[length] = 0;
    d->familyLength_ = length;
    d->italic_ = ifi->fsSelection & FM_SEL_ITALIC;
    d->weight_ = ifi->usWinWeight;
    d->fileIdentity_ = fonts::fontFileIdentity(fontObject);
    return d;
}

GTTFontDescriptorNT::~GTTFontDescriptorNT() { runtime::free(familyName_); }

bool GTTFontDescriptorNT::matches(FONTOBJ* fontObject) const {
    return matches(fontObject, fonts::fontFileIdentity(fontObject));
}

bool GTTFontDescriptorNT::matches(FONTOBJ* fontObject, uint64_t fileIdentity) const {
    // Objects without a file image all have identity 0, so they are told apart by name, italic bit
    // and weight alone.
    if (fileIdentity != fileIdentity_) return false;
    const IFIMETRICS* ifi = FONTOBJ_pifi(fontObject);
    uint32_t length = 0;
    const WCHAR* family = familyOf(ifi, length);
    if (!family || length != familyLength_) return false;
    if (std::memcmp(family, familyName_, length * sizeof(WCHAR)) != 0) return false;
    return int32_t(ifi->fsSelection & FM_SEL_ITALIC) == italic_ && ifi->usWinWeight == weight_;
}

void GTTFontPoolNT::createSingleton() {
    if (instance()) return;
    setInstance(new GTTFontPoolNT);
}

GTTFontFile* GTTFontPoolNT::fontFileFor(void* fontObject) {
    auto* fo = static_cast<FONTOBJ*>(fontObject);
    if (!FONTOBJ_pifi(fo)) return nullptr;
    // Hashed once before the lock, so the search neither repeats the work per descriptor nor makes
    // other threads wait for it.
    const uint64_t fileIdentity = fonts::fontFileIdentity(fo);
    // Held until the handle exists: releaseHandle takes the same lock, so it cannot delete a
    // matched implementation in between.
    lock(kPlntLockSource, __LINE__);
    GTTFontFileImp* implementation = nullptr;
    for (GTTFontDescriptor* d = firstDescriptor(); d; d = nextDescriptor(d)) {
        if (static_cast<GTTFontDescriptorNT*>(d)->matches(fo, fileIdentity)) {
            implementation = d->fontFile();
            break;
        }
    }
    bool made = false;
    if (!implementation) {
        implementation = new GTTFontFileNT(nextKey());
        GTTFontDescriptorNT* d = implementation ? GTTFontDescriptorNT::create(implementation, fo) : nullptr;
        if (!d) {
            delete implementation;
            unlock(kPlntLockSource, __LINE__);
            return nullptr;
        }
        appendDescriptor(d);
        made = true;
    }
    GTTFontFile* handle = makeHandle(implementation);
    if (!handle && made) {
        // Only an implementation made in this call is undone, since a matched one may have other
        // handles. removeDescriptor takes the pool lock again, so that lock must let its holder
        // re-enter.
        removeDescriptor(implementation);
        delete implementation;
    }
    unlock(kPlntLockSource, __LINE__);
    return handle;
}
