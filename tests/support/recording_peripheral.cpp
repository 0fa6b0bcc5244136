/*
 * Expands the peripheral handler list into recording methods: each stores the object's address,
 * turns its own handler name into an event with eventOf, and lets record log that event and pick
 * the status to answer.
 */
#include "support/recording_peripheral.h"

#include <cctype>

namespace qvtest {

uint16_t RecordingPeripheral::record(const std::string& event) {
    log.push_back(event);
    // The event is logged before the comparison, so a scripted failure shows in the log too.
    return event == failOn ? failStatus : 0;
}

std::string RecordingPeripheral::eventOf(const char* handler) {
    std::string name(handler);
    if (name.rfind("on", 0) == 0) name.erase(0, 2);
    bool allUpper = true;
    // One lower-case letter is enough to keep the rest of the name: "onPageEnd" gives "pageEnd",
    // while "onPJL" is lowered throughout to "pjl".
    for (char c : name) allUpper = allUpper && !std::islower(static_cast<unsigned char>(c));
    for (std::size_t i = 0; i < name.size() && (i == 0 || allUpper); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

// Plain handlers record; those of the job boundaries run the base first.
#define QV_RECORD_PLAIN(handler, Class)                          \
    uint16_t RecordingPeripheral::handler(Class& object) {       \
        objects.push_back(&object);                              \
        return record(eventOf(#handler));                        \
    }
#define QV_RECORD_graphic QV_RECORD_PLAIN
#define QV_RECORD_command QV_RECORD_PLAIN
#define QV_RECORD_attribute QV_RECORD_PLAIN
#define QV_RECORD_language QV_RECORD_PLAIN
#define QV_RECORD_job(handler, Class)                            \
    uint16_t RecordingPeripheral::handler(Class& object) {       \
        const uint16_t base = GPeripheral::handler(object);      \
        objects.push_back(&object);                              \
        const uint16_t recorded = record(eventOf(#handler));     \
        return recorded ? recorded : base;                       \
    }
// The Kind is pasted onto QV_RECORD_, so a new kind in the list needs its own macro above.
#define QV_RECORD(handler, Class, Kind, Generators) QV_RECORD_##Kind(handler, Class)
QV_PERIPHERAL_HANDLERS(QV_RECORD)

}  // namespace qvtest
