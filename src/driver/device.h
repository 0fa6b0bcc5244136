// GDevice: the platform-neutral half of one printer device (one PDEV), with
// the printer data as its virtual base.
#pragma once

#include "driver/printer_data.h"

class GDevice : public virtual GPrinterData {
public:
    GDevice() = default;
    ~GDevice() override;

    // The device itself.
    GDevice* device() override;
};
