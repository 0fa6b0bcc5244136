// A test fixture that checks that each test gives back every block it took
// from the engine's memory, which holds the driver's heap.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "engine/testing.h"

namespace qvtest {

class HeapBalanceTest : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart_ = QVEng_LiveAllocations(); }
    void TearDown() override { EXPECT_EQ(QVEng_LiveAllocations(), liveAtStart_) << "driver heap blocks leaked"; }

private:
    int64_t liveAtStart_ = 0;
};

}  // namespace qvtest
