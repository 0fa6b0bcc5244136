/* A scripted plug-in module for the extension tests. Every copy of the
 * built module that the tests install under another file name is a module
 * of its own with its own script and record (qvtest_extension()).
 *
 * Built twice: with QV_WITH_QUERY it exports QVExt_QueryInterface, without
 * it the module lacks it. Both export EnableAddon and DisableAddon.
 *
 * Each event the mask selects is answered with the script's answer code;
 * an answer 0 delivers the script's text followed by the event code in
 * decimal ("A512"), or `length` bytes of a large buffer when that is set.
 * When the script names a value id, every event (and the end call) asks the
 * driver for it and for the settings of the script's extension name. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>


#include "extension_module_record.h"

static struct QVExtensionTest state = {.mask = 32 | 128 | 64 | 256 | 512 | 1024 | 2048 | 4096, .text = "M"};
static QVDrvInterface driver;
static char delivered[64];
static char big[40000];

struct QVExtensionTest* qvtest_extension(void) { return &state; }

intptr_t EnableAddon(intptr_t zero) {
    (void)zero;
    ++state.enableCalls;
    return 1;
}

intptr_t DisableAddon(intptr_t context) {
    (void)context;
    ++state.disableCalls;
    return 0;
}

static uint16_t init(QVDrvQueryInterfaceProc driverInterface, uint16_t* eventMask) {
    ++state.initCalls;
    state.driverInterface = driverInterface;
    memset(&driver, 0, sizeof driver);
    if (driverInterface) driverInterface(QVEXT_DRIVER_VERSION, &driver);
    *eventMask = state.mask;
    return state.initAnswer;
}

static void askDriver(void* manager, uint16_t* answer, uint16_t* value) {
    *value = 0xFFFF;
    *answer = driver.getValue ? driver.getValue(state.valueId, value, manager) : 0xFFFF;
    if (driver.getExtSettings && state.extensionName[0]) {
        memset(state.settings, 0, sizeof state.settings);
        uint16_t room = state.settingsBuffer < sizeof state.settings ? state.settingsBuffer : sizeof state.settings;
        state.settingsAnswer = driver.getExtSettings(state.settings, room, state.extensionName, manager);
    }
}

static void end(void* manager) {
    ++state.endCalls;
    if (state.valueId) askDriver(manager, &state.endValueAnswer, &state.endValue);
}

static uint16_t event(uint16_t code, void** data, uint16_t* length, void* manager) {
    int n = state.eventCount < QV_MAX_EVENTS ? state.eventCount : QV_MAX_EVENTS - 1;
    state.events[n] = code;
    state.contexts[n] = manager;
    if (state.valueId) askDriver(manager, &state.valueAnswers[n], &state.values[n]);
    ++state.eventCount;
    if (state.eventAnswer) return state.eventAnswer;
    if (state.nullData) {
        *data = 0;
        *length = 4;
    } else if (state.bigLength) {
        memset(big, 'x', sizeof big);
        *data = big;
        *length = (uint16_t)state.bigLength;
    } else {
        snprintf(delivered, sizeof delivered, "%s%u", state.text, (unsigned)code);
        *data = delivered;
        *length = (uint16_t)strlen(delivered);
    }
    return 0;
}

static void freeData(void* data, void* sameData, void* manager) {
    (void)manager;
    ++state.freeCalls;
    if (data != sameData) ++state.freeMismatch;
}

#ifdef QV_WITH_QUERY
uint32_t QVExt_QueryInterface(uint32_t version, void* table) {
    ++state.queryCalls;
    state.queryVersion = version;
    if (version != QVEXT_MODULE_VERSION || !table) return 1;
    QVExtInterface* t = (QVExtInterface*)table;
    t->init = init;
    t->end = end;
    t->event = event;
    t->freeData = freeData;
    return state.queryAnswer;
}
#else
/* Keeps the entry points in use when the module cannot be asked for them. */
void* qvtest_unused[] = {(void*)init, (void*)end, (void*)event, (void*)freeData};
#endif
