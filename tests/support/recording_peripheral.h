// A peripheral for tests that records every typed handler it is given,
// generated from the handler list, so that it covers a handler added to
// the list without being edited.
//
// Each handler appends its event (the handler's name without "on", first
// letter lower case: "documentStart", "polyLine", "pjl") and the object's
// address, and answers the status scripted for the event (failOn and
// failStatus; 0 otherwise). The handlers of the job boundaries first run
// the base handler, so the job state moves as in any peripheral, and answer
// the scripted status when it is nonzero, else the base's. Attribute marks
// are left alone: a test that needs a handler to clear them overrides it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/peripheral.h"

namespace qvtest {

class RecordingPeripheral : public GPeripheral {
public:
    RecordingPeripheral() = default;
    explicit RecordingPeripheral(const char* name) : GPeripheral(name, nullptr, nullptr, 0) {}
    RecordingPeripheral(const RecordingPeripheral& other) : GPeripheral(other) {}
    RecordingPeripheral& operator=(const RecordingPeripheral& other) {
        GPeripheral::operator=(other);
        return *this;
    }

    // Logs the event and answers its scripted status.
    virtual uint16_t record(const std::string& event);

    // The event name of a handler ("onPageEnd" gives "pageEnd").
    static std::string eventOf(const char* handler);

#define QV_RECORDING_HANDLER(handler, Class, Kind, Generators) uint16_t handler(Class& object) override;
    QV_PERIPHERAL_HANDLERS(QV_RECORDING_HANDLER)
#undef QV_RECORDING_HANDLER

    std::vector<std::string> log;
    std::vector<const void*> objects;
    std::string failOn;
    uint16_t failStatus = 0;
};

}  // namespace qvtest
