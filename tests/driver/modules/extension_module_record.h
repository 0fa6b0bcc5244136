/* The script and record of the scripted extension module
 * (extension_module.c), shared with the tests that read them. */
#ifndef QV_TEST_EXTENSION_MODULE_RECORD_H
#define QV_TEST_EXTENSION_MODULE_RECORD_H

#include <stdint.h>

#include "driver/extension_interface.h"

#define QV_MAX_EVENTS 32

struct QVExtensionTest {
    /* Script. */
    uint32_t queryAnswer;
    uint16_t initAnswer;
    uint16_t mask;
    uint16_t eventAnswer;
    char text[32];
    uint32_t bigLength; /* nonzero: deliver that many bytes of 'x' */
    int nullData;       /* deliver a null pointer */
    uint16_t valueId;
    char extensionName[48];
    uint16_t settingsBuffer;
    /* Record. */
    int enableCalls, disableCalls, queryCalls, initCalls, endCalls, freeCalls, freeMismatch;
    uint32_t queryVersion;
    int eventCount;
    uint16_t events[QV_MAX_EVENTS];
    void* contexts[QV_MAX_EVENTS];
    uint16_t valueAnswers[QV_MAX_EVENTS];
    uint16_t values[QV_MAX_EVENTS];
    uint16_t endValueAnswer, endValue;
    uint16_t settingsAnswer;
    char settings[64];
    QVDrvQueryInterfaceProc driverInterface;
};

#endif
