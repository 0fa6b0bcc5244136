/*
 * Keeps a graphic's drawing attributes in the store inherited from GState and finds them again by
 * numeric id. The public setters, takers and finders pass a constant from graphics_ids.h to
 * setAttribute, takeAttribute or findAttribute, which work through GState's insert, remove and
 * findById. No attribute has a member variable here, so the id alone links a slot to its object: a
 * setter, its taker and its finder must use the same constant.
 */
#include "graphics/graphic_bundle.h"

#include "framework/fields.h"
#include "framework/graphic_attribute.h"
#include "framework/object_registry.h"
#include "graphics/command.h"
#include "graphics/graphics_ids.h"

namespace {

const framework::GClassRegistration kGraphicBundleClasses[] = {
    {classid::GGraphicBundle, "GGraphicBundle", &GGraphicBundle::createInstance},
};
framework::GClassGroup g_graphicBundleClasses(kGraphicBundleClasses);

}  // namespace

GGraphicBundle::GGraphicBundle() : GState(graphics::kGraphicsStateId) {}

GGraphicBundle::GGraphicBundle(const uint32_t&) : GState(graphics::kGraphicsStateId) {}

GGraphicBundle::GGraphicBundle(const GGraphicBundle& other) = default;

GGraphicBundle::~GGraphicBundle() = default;

QV_DEFINE_PERSISTENT(GGraphicBundle, GState, classid::GGraphicBundle)
QV_DEFINE_STORED_FIELDS(GGraphicBundle, GState)

void GGraphicBundle::writeOwnFields(GFieldWriter& out) const { out.version(graphics::kGraphicBundleVersion); }

void GGraphicBundle::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // The value goes unused, but the word must still be consumed: writeOwnFields wrote it, and the
    // reader would otherwise stand one word short for whatever follows.
    in.version(version);
    // Comes after GState's part has been read, so it wins over the id stored there: a stored 7
    // still ends as 244.
    setId(graphics::kGraphicsStateId);
}

void GGraphicBundle::setAttribute(GGraphicAttribute* attribute, uint32_t fixedId) {
    // Null leaves the slot as it was; it does not clear it. Emptying a slot is the taker's work.
    if (!attribute) return;
    // Must precede insert, because findById later looks for this id. A pen that arrives with id 0
    // is filed as 160, and the caller's own id is lost.
    attribute->setId(fixedId);
    GState::insert(attribute);
}

GGraphicAttribute* GGraphicBundle::takeAttribute(uint32_t fixedId) {
    GObject* found = findById(fixedId);
    if (!found) return nullptr;
    // What comes back may be a private copy and not the stored object, so from here on only taken
    // is used.
    GObject* taken = remove(found);
    auto* attribute = dynamic_cast<GGraphicAttribute*>(taken);
    // Something under a bundle id that is no graphics attribute is not
    // what the caller asked for.
    if (taken && !attribute) graphics::releaseRefused(taken);
    return attribute;
}

GGraphicAttribute* GGraphicBundle::findAttribute(uint32_t fixedId) {
    // An object of another kind gives null here too but stays in the bundle, whereas takeAttribute
    // removes and releases it.
    return dynamic_cast<GGraphicAttribute*>(findById(fixedId));
}

void GGraphicBundle::setBrush(GGraphicAttribute* brush) { setAttribute(brush, graphics::kBrushId); }
void GGraphicBundle::setCap(GGraphicAttribute* cap) { setAttribute(cap, graphics::kCapId); }
void GGraphicBundle::setClip(GGraphicAttribute* clip) { setAttribute(clip, graphics::kClipId); }
void GGraphicBundle::setFillMode(GGraphicAttribute* fillMode) { setAttribute(fillMode, graphics::kFillModeId); }
void GGraphicBundle::setJoint(GGraphicAttribute* joint) { setAttribute(joint, graphics::kJointId); }
void GGraphicBundle::setPen(GGraphicAttribute* pen) { setAttribute(pen, graphics::kPenId); }
void GGraphicBundle::setRasterOperation(GGraphicAttribute* rasterOperation) {
    setAttribute(rasterOperation, graphics::kRasterOperationId);
}

GGraphicAttribute* GGraphicBundle::takeBrush() { return takeAttribute(graphics::kBrushId); }
GGraphicAttribute* GGraphicBundle::takeCap() { return takeAttribute(graphics::kCapId); }
GGraphicAttribute* GGraphicBundle::takeClip() { return takeAttribute(graphics::kClipId); }
GGraphicAttribute* GGraphicBundle::takeFillMode() { return takeAttribute(graphics::kFillModeId); }
GGraphicAttribute* GGraphicBundle::takeJoint() { return takeAttribute(graphics::kJointId); }
GGraphicAttribute* GGraphicBundle::takePen() { return takeAttribute(graphics::kPenId); }
GGraphicAttribute* GGraphicBundle::takeRasterOperation() { return takeAttribute(graphics::kRasterOperationId); }

GGraphicAttribute* GGraphicBundle::brush() { return findAttribute(graphics::kBrushId); }
GGraphicAttribute* GGraphicBundle::cap() { return findAttribute(graphics::kCapId); }
GGraphicAttribute* GGraphicBundle::clip() { return findAttribute(graphics::kClipId); }
GGraphicAttribute* GGraphicBundle::fillMode() { return findAttribute(graphics::kFillModeId); }
GGraphicAttribute* GGraphicBundle::joint() { return findAttribute(graphics::kJointId); }
GGraphicAttribute* GGraphicBundle::pen() { return findAttribute(graphics::kPenId); }
GGraphicAttribute* GGraphicBundle::rasterOperation() { return findAttribute(graphics::kRasterOperationId); }

namespace graphics {
// The group is a template argument of the exit callback, so the callback needs no parameter to
// know what to remove; this requires the group to have static storage.
bool registerGraphicBundleClasses() { return g_graphicBundleClasses.registerClasses(&framework::unregisterGroup<g_graphicBundleClasses>); }
}  // namespace graphics
