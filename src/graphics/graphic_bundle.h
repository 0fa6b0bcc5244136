// GGraphicBundle: the state every graphic carries. It holds the pen, brush,
// line cap, line join, clip, fill mode and raster operation under seven
// fixed ids, plus what a page filter adds (transform, halftone, colour
// map, under their own ids). Its own id is always 244, the graphics
// sub-state id of the peripherals. A new bundle is empty: every finder
// answers null until its attribute is set.
//
// Setters file the attribute under its fixed id (the bundle then owns it,
// or has let it go when an equal one was present); takers hand the caller
// the attribute (itself when the bundle held its only reference, else a
// private copy); finders lend a pointer.
//
// Stored form: GState's, then one more version word 1 (read and ignored).
#pragma once

#include <cstdint>

#include "graphics/state.h"

class GGraphicAttribute;

class GGraphicBundle : public GState {
    QV_PERSISTENT(GGraphicBundle)
    // Restored, the id stays 244 whatever the stored id says.
    QV_STORED_FIELDS()
public:
    // Id 244 whatever id is given.
    GGraphicBundle();
    explicit GGraphicBundle(const uint32_t& id);
    GGraphicBundle(const GGraphicBundle& other);
    ~GGraphicBundle() override;

    virtual void setBrush(GGraphicAttribute* brush);
    virtual void setCap(GGraphicAttribute* cap);
    virtual void setClip(GGraphicAttribute* clip);
    virtual void setFillMode(GGraphicAttribute* fillMode);
    virtual void setJoint(GGraphicAttribute* joint);
    virtual void setPen(GGraphicAttribute* pen);
    virtual void setRasterOperation(GGraphicAttribute* rasterOperation);

    virtual GGraphicAttribute* takeBrush();
    virtual GGraphicAttribute* takeCap();
    virtual GGraphicAttribute* takeClip();
    virtual GGraphicAttribute* takeFillMode();
    virtual GGraphicAttribute* takeJoint();
    virtual GGraphicAttribute* takePen();
    virtual GGraphicAttribute* takeRasterOperation();

    virtual GGraphicAttribute* brush();
    virtual GGraphicAttribute* cap();
    virtual GGraphicAttribute* clip();
    virtual GGraphicAttribute* fillMode();
    virtual GGraphicAttribute* joint();
    virtual GGraphicAttribute* pen();
    virtual GGraphicAttribute* rasterOperation();

private:
    void setAttribute(GGraphicAttribute* attribute, uint32_t fixedId);
    GGraphicAttribute* takeAttribute(uint32_t fixedId);
    GGraphicAttribute* findAttribute(uint32_t fixedId);
};

namespace graphics {
bool registerGraphicBundleClasses();
}
