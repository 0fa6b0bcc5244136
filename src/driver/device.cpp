#include "driver/device.h"

GDevice::~GDevice() = default;

GDevice* GDevice::device() { return this; }
