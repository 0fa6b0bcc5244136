#include "fonts/download_list.h"

GDownloadList::~GDownloadList() = default;

uint32_t GDownloadList::entries() const { return 0; }
