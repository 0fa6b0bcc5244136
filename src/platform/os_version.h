// GOSVersion: the operating-system version record the job-control writer
// reports: the operating system's kind, its version and the engine version.
#pragma once

#include <cstdint>

class GOSVersion {
public:
    // Fills the default record {8 (the Windows NT kernel), 0, 0}; answers 1.
    int query();
    // All three words equal.
    bool equals(const GOSVersion& other) const;
    // The family of the kind: 1 -> 1; 2, 3, 4 -> 2; 5 -> 3; 9 -> 6;
    // 6, 7, 8, 10, 11 -> 4; any other kind -> 0.
    uint32_t family() const;

    uint32_t kind = 0;
    uint32_t version = 0;
    uint32_t engineVersion = 0;
};
