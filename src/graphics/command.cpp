#include "graphics/command.h"

#include "classlib/persist.h"
#include "framework/fields.h"
#include "framework/object_iterator.h"
#include "graphics/graphics_ids.h"

namespace graphics {

void releaseRefused(GObject* object) {
    // Taking and dropping a reference deletes an object nobody holds and
    // leaves a held one alone.
    GObjectPtr hold(object);
}

}  // namespace graphics

GCommand::GCommand() = default;

GCommand::GCommand(const uint32_t& id) : GObject(id) {}

GCommand::GCommand(GObject* payload, const uint32_t& id) : GObject(id), payload_(payload) {}

GCommand::GCommand(const GCommand& other) : GObject(), payload_(other.payload_) {}

GCommand::~GCommand() = default;

QV_DEFINE_KIND(GCommand, GObject, classid::GCommand)
QV_DEFINE_STORED_FIELDS(GCommand, GObject)

bool GCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    if (!GObject::equals(other)) return false;
    const auto* command = dynamic_cast<const GCommand*>(&other);
    if (!command) return false;
    GObject* mine = payload_.get();
    GObject* theirs = command->payload_.get();
    if (mine == theirs) return true;
    return mine && theirs && mine->equals(*theirs);
}

void GCommand::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kCommandVersion);
    out.object(payload_.get());
}

void GCommand::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kCommandVersion) return;
    RWCollectable* restored = in.object(nullptr, payloadCheck());
    if (restored || in.good()) adoptRestoredPayload(restored);
}

RWClassCheck GCommand::payloadCheck() const {
    // Only objects the command accepts get through: the reader drops
    // anything else itself, so later back references to it stay safe.
    return [this](const RWCollectable& c) {
        const auto* object = dynamic_cast<const GObject*>(&c);
        return object && acceptsPayload(object);
    };
}

void GCommand::adoptRestoredPayload(RWCollectable* restored) {
    auto* object = dynamic_cast<GObject*>(restored);
    if (object) {
        preparePayload(*object);
        adoptPayload(object);
    } else if (acceptsPayload(nullptr)) {
        adoptPayload(nullptr);
    }
}

uint32_t GCommand::totalEntries() const { return 1; }

GObjectIterator* GCommand::createIterator() { return new GEmptyIterator; }

int GCommand::commandFlag() const { return 1; }

bool GCommand::acceptsPayload(const GObject*) const { return true; }

void GCommand::preparePayload(GObject&) {}

void GCommand::setPayload(GObject* p) {
    if (!acceptsPayload(p)) {
        // A payload of the wrong kind (or none, where one is required) is
        // let go and the payload stays as it was.
        graphics::releaseRefused(p);
        return;
    }
    if (p) preparePayload(*p);
    // The new reference comes before the old one goes: the old payload may
    // be what keeps p alive.
    payload_.assign(p);
}

void GCommand::sharePayload(GObjectPtr& p) {
    GObject* object = p.get();
    if (object == payload_.get() || !acceptsPayload(object)) return;
    if (object) preparePayload(*object);
    payload_.assign(object);
}

GObject* GCommand::releasePayload() {
    GObject* payload = payload_.get();
    payload_.release();
    return payload;
}

GObjectPtr GCommand::payloadRef() { return payload_; }

void GCommand::makeDataPrivate() {}

uint16_t GCommand::accept(GPeripheral&) { return 0; }
