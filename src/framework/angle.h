// GAngle: an angle in degrees, always kept in [0, 360) (font escapement and
// orientation).
#pragma once

#include "framework/real.h"

class GAngle {
public:
    GAngle() = default;
    // Normalised into [0, 360): 720 gives 0, -90 gives 270, -1000 gives 80.
    // Infinities and NaN give 0; -0 gives +0.
    GAngle(GReal degrees);
    GAngle& operator=(GReal degrees);

    GReal degrees() const { return degrees_; }
    // Sine and cosine of the angle (degrees * pi / 180 in radians).
    GReal sin() const;
    GReal cos() const;

    // The normalisation on its own.
    static GReal normalize(GReal degrees);

private:
    GReal degrees_;
};
