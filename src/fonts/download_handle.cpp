#include "fonts/download_handle.h"

GDownloadHandle::~GDownloadHandle() = default;
