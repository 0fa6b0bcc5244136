/* The extension interface between the driver and its plug-in modules, as C
 * declarations both sides compile.
 *
 * The driver exports four functions (16-bit answers, 0 for success):
 *   QVDrv_QueryInterface(version, table)  version 50 fills the table with the
 *                                         three below; any other answers 5
 *   QVDrv_GetValue(valueId, out, context) one 16-bit value of the running job
 *   QVDrv_GetExtSettings(buffer, bufferLength, extensionName, context)
 *                                         the settings strings of the modules
 *                                         of that extension, concatenated
 *   QVDrv_SetExtSettings(...)             not supported: 5
 * `context` is the manager the driver hands the module in every call.
 *
 * A module is a shared library of the driver directory that exports
 * EnableAddon (nonzero: usable), optionally DisableAddon, and
 *   uint32_t QVExt_QueryInterface(uint32_t version, void* table)
 * which, for version 2, fills a QVExtInterface and answers 0. Any entry it
 * leaves null is skipped. */
#ifndef QV_DRIVER_EXTENSION_INTERFACE_H
#define QV_DRIVER_EXTENSION_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QVEXT_DRIVER_VERSION = 50, /* QVDrv_QueryInterface */
    QVEXT_MODULE_VERSION = 2,  /* QVExt_QueryInterface */

    /* Answers. */
    QVEXT_OK = 0,
    QVEXT_NO_VALUE = 1,
    QVEXT_TRUNCATED = 2,
    QVEXT_UNKNOWN_VALUE = 3,
    QVEXT_UNSUPPORTED = 5,
    QVEXT_EMPTY = 10,
    QVEXT_SHORTER = 11,

    /* Event codes, which are also the mask bits that select them. The mask
     * starts as QVEXT_MASK_PRESET, which selects nothing. */
    QVEXT_MASK_PRESET = 16,
    QVEXT_DOCUMENT_START_A = 32,  /* text 985 of the document start */
    QVEXT_DOCUMENT_END_A = 64,    /* text 985 of the document end */
    QVEXT_DOCUMENT_START_B = 128, /* text 986 of the document start */
    QVEXT_DOCUMENT_END_B = 256,   /* text 986 of the document end */
    QVEXT_PAGE_START_FIRST = 512,
    QVEXT_PAGE_END_FIRST = 1024,
    QVEXT_PAGE_START_SECOND = 2048,
    QVEXT_PAGE_END_SECOND = 4096
};

typedef uint16_t (*QVDrvGetValueProc)(uint16_t valueId, uint16_t* out, void* context);
typedef uint16_t (*QVDrvGetExtSettingsProc)(char* buffer, uint16_t bufferLength, const char* extensionName,
                                            void* context);
typedef uint16_t (*QVDrvSetExtSettingsProc)(const char* buffer, uint16_t length, const char* extensionName,
                                            void* context);

/* What QVDrv_QueryInterface fills, in this order. */
typedef struct QVDrvInterface {
    QVDrvGetValueProc getValue;
    QVDrvGetExtSettingsProc getExtSettings;
    QVDrvSetExtSettingsProc setExtSettings;
} QVDrvInterface;

typedef uint16_t (*QVDrvQueryInterfaceProc)(uint16_t version, QVDrvInterface* table);

/* What a module's QVExt_QueryInterface fills, in this order.
 *   init      once after loading: may change the event mask (preset 16); a
 *             nonzero answer puts the preset back
 *   end       at the document end
 *   event     0: the module delivers `*length` bytes at `*data`, which stay
 *             the module's until freeData
 *   freeData  after each delivered answer, with the delivered pointer twice */
typedef struct QVExtInterface {
    uint16_t (*init)(QVDrvQueryInterfaceProc driverInterface, uint16_t* eventMask);
    void (*end)(void* manager);
    uint16_t (*event)(uint16_t eventCode, void** data, uint16_t* length, void* manager);
    void (*freeData)(void* data, void* sameData, void* manager);
} QVExtInterface;

uint16_t QVDrv_QueryInterface(uint16_t version, QVDrvInterface* table);
uint16_t QVDrv_GetValue(uint16_t valueId, uint16_t* out, void* context);
uint16_t QVDrv_GetExtSettings(char* buffer, uint16_t bufferLength, const char* extensionName, void* context);
uint16_t QVDrv_SetExtSettings(const char* buffer, uint16_t length, const char* extensionName, void* context);

#ifdef __cplusplus
}
#endif

#endif
