#include "driver/printer_data.h"

#include "framework/object.h"

GPrinterData::~GPrinterData() {
    replace(rootPeripheral_, nullptr);
    replace(formMap_, nullptr);
    replace(osTrayMap_, nullptr);
    replace(sourceMap_, nullptr);
}

void GPrinterData::clearDevModeFlags() {}
GDevice* GPrinterData::device() { return nullptr; }
void GPrinterData::reset(GPrinterIdentity*) {}
void GPrinterData::releaseJobResources() {}
int32_t GPrinterData::reservedFlag() { return 0; }
GPrinterIdentity* GPrinterData::createPrinterIdentity() { return nullptr; }
HANDLE GPrinterData::printerHandle() const { return nullptr; }
HDEV GPrinterData::engineDevice() const { return nullptr; }

void GPrinterData::replace(GObject*& cell, GObject* object) {
    if (cell == object) return;
    delete cell;
    cell = object;
}

void GPrinterData::setRootPeripheral(GObject* peripheral) { replace(rootPeripheral_, peripheral); }
void GPrinterData::setFormMap(GObject* map) { replace(formMap_, map); }
void GPrinterData::setOsTrayMap(GObject* map) { replace(osTrayMap_, map); }
void GPrinterData::setSourceMap(GObject* map) { replace(sourceMap_, map); }
