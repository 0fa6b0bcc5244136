/* A scripted add-on module for the module-loader tests. One source builds
 * three modules:
 *   QV_WITH_ENABLE   exports EnableAddon
 *   QV_WITH_DISABLE  exports DisableAddon
 * Every module exports the test entry points and qvtest_record(), which
 * answers the module's record: what was called with what, and the answers
 * the test scripted. A test that keeps its own handle of the image keeps the
 * record alive while the object under test loads and unloads the module. */
#include <stdint.h>
#include <string.h>

#define QV_RECORDED_ARGUMENTS 8

struct QVTestRecord {
    int enableCalls;
    intptr_t enableArgument;
    intptr_t enableAnswer; /* scripted: the context, 0 declines */
    int disableCalls;
    intptr_t disableArgument;
    int queryCalls;
    uint32_t queryValue;
    void* queryData;
    uint32_t queryAnswer; /* scripted */
    int arrayCalls;
    intptr_t arrayArguments[QV_RECORDED_ARGUMENTS];
};

static struct QVTestRecord record = {0, 0, 0x5150, 0, 0, 0, 0, 0, 0x00010002u, 0, {0}};

struct QVTestRecord* qvtest_record(void) { return &record; }

#ifdef QV_WITH_ENABLE
intptr_t EnableAddon(intptr_t argument) {
    ++record.enableCalls;
    record.enableArgument = argument;
    return record.enableAnswer;
}
#endif

#ifdef QV_WITH_DISABLE
intptr_t DisableAddon(intptr_t context) {
    ++record.disableCalls;
    record.disableArgument = context;
    return 0;
}
#endif

/* The two-argument form. */
uint32_t QVTest_Query(uint32_t value, void* data) {
    ++record.queryCalls;
    record.queryValue = value;
    record.queryData = data;
    return record.queryAnswer;
}

/* The argument-array form: records what it was handed and answers the sum
 * of the first two arguments. */
intptr_t QVTest_Sum(const intptr_t* arguments) {
    ++record.arrayCalls;
    memcpy(record.arrayArguments, arguments, sizeof(record.arrayArguments));
    return arguments[0] + arguments[1];
}
