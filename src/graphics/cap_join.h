// Line ends and line joins of a stroke.
//
// GCap: the cap style, 0 round, 1 square (the default), 2 butt.
// GJoint: the join style, 0 miter, 1 round, 2 bevel, 3 none (the default).
//   A miter join is a GMiterJoint, which carries the miter limit; the
//   constructor therefore turns style 0 into 3, while setStyle keeps what
//   it is given. Both join classes share the type code 351, so either one
//   replaces the other in a bundle.
//
// Stored forms after the graphics attribute part: GCap and GJoint version
// 1 and the style (i32); GMiterJoint adds, after GJoint's part, version 1
// and the limit as a 32-bit IEEE single. Another version leaves the fields
// as they are.
#pragma once

#include <cstdint>

#include "framework/graphic_attribute.h"
#include "framework/real.h"

namespace graphics {
inline constexpr uint32_t kCapVersion = 1;
inline constexpr uint32_t kJointVersion = 1;
inline constexpr uint32_t kMiterJointVersion = 1;

inline constexpr int32_t kCapRound = 0;
inline constexpr int32_t kCapSquare = 1;
inline constexpr int32_t kCapButt = 2;

inline constexpr int32_t kJoinMiter = 0;
inline constexpr int32_t kJoinRound = 1;
inline constexpr int32_t kJoinBevel = 2;
inline constexpr int32_t kJoinNone = 3;

bool registerCapJoinClasses();
}  // namespace graphics

class GCap : public GGraphicAttribute {
    QV_PERSISTENT(GCap)
    QV_STORED_FIELDS()
public:
    // Square, id 0.
    GCap();
    explicit GCap(int32_t cap, const uint32_t& id = 0);
    GCap(const GCap& other) = default;
    ~GCap() override;

    // Same class, id and style.
    bool equals(const GObject& other) const override;
    RWCollectableId typeCode() const override;
    // The peripheral's onCap and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    virtual int32_t style() const;

private:
    int32_t style_ = graphics::kCapSquare;
};

class GJoint : public GGraphicAttribute {
    QV_PERSISTENT(GJoint)
    QV_STORED_FIELDS()
public:
    // No join, id 0.
    GJoint();
    // Style 0 (miter) becomes 3: a miter join is a GMiterJoint.
    explicit GJoint(int32_t joint, const uint32_t& id = 0);
    GJoint(const GJoint& other) = default;
    ~GJoint() override;

    // Same class, id and style.
    bool equals(const GObject& other) const override;
    RWCollectableId typeCode() const override;
    // The peripheral's onJoint and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    // Stores the style as given, 0 included.
    virtual void setStyle(int32_t style);
    virtual int32_t style() const;

private:
    int32_t style_ = graphics::kJoinNone;
};

class GMiterJoint : public GJoint {
    QV_PERSISTENT(GMiterJoint)
    QV_STORED_FIELDS()
public:
    // Style 0, limit 0.0, id 0.
    GMiterJoint();
    // Style 0 and the limit.
    explicit GMiterJoint(GReal limit, const uint32_t& id = 0);
    GMiterJoint(const GMiterJoint& other) = default;
    ~GMiterJoint() override;

    // Same class, the join's equality, and limits with the same single-
    // precision bits.
    bool equals(const GObject& other) const override;
    // The peripheral's onMiterJoint and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    GReal miterLimit() const { return limit_; }

private:
    GReal limit_;
};
