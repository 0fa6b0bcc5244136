// The job values a plug-in module reads through QVDrv_GetValue. Each value
// id has a getter that reads one setting of the running job, from a source
// chosen by the command the extension manager is handling (the document
// start's or page start's attribute set, the settings root, the device
// settings group 365 or the chain's page-language generator), and answers
// it in the extension interface's own code numbers. The getters only read.
//
// Answers: 0 the value was written into `out`; 1 no value (nothing
// written: no manager, no command with a source, a missing group or
// setting); 3 an unknown value id.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"

class GExtensionManager;

namespace driver {

uint16_t getExtensionValue(uint16_t valueId, uint16_t& out, GExtensionManager* context);

// The code tables.
uint16_t paperCodeForPaperId(uint16_t paperId);
uint16_t mediaTypeCode(const RWCString& name);
uint16_t trayCode(uint16_t tray);

}  // namespace driver
