// GGraphic: the retained form of one drawing operation, a command whose
// payload is the GGraphicBundle that carries its graphics state (always
// filed under id 244). The graphics of one drawing call share one bundle.
// The concrete graphics add their geometry and call their typed handler
// from accept; the base reaches no handler.
//
// Stored form (after the command part): version 1.
#pragma once

#include <cstdint>

#include "graphics/command.h"
#include "graphics/rect16.h"

class GGraphicBundle;

class GGraphic : public GCommand {
    QV_KIND(GGraphic)
    QV_STORED_FIELDS()
public:
    GGraphic();
    // Holds the bundle as payload (one reference); its id becomes 244.
    explicit GGraphic(GGraphicBundle* bundle, const uint32_t& id = 0);
    // Shares the bundle; id 0 and a new serial number, as every command copy.
    GGraphic(const GGraphic& other);
    ~GGraphic() override;

    // That of the command: same id, and payloads both absent or equal.
    bool equals(const GObject& other) const override;

    // The payload as a bundle (null when the graphic has none).
    GGraphicBundle* bundle() const;
    // The area the graphic covers, in device pixels; graphics with a
    // geometry answer their own, the base an empty rectangle at the origin.
    virtual GRect16 boundingBox();

protected:
    // Only a graphic bundle (kind of 101); it is filed under 244.
    bool acceptsPayload(const GObject* p) const override;
    void preparePayload(GObject& p) override;
};

