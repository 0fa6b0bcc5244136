// Helpers of the engine tests: a scratch printer store that is removed again.
#pragma once

#include "engine/testing.h"
#include "support/scratch_store.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using qvtest::ScratchStore;
