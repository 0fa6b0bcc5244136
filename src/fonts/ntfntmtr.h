// The hook for destroyed engine fonts, where the driver entry points find it.
#pragma once

#include "fonts/font_repository_nt.h"
