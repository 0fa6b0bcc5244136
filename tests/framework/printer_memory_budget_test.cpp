/*
 * Checks a budget that counts used bytes against a limit and answers each operation with what is
 * left afterwards. Use is held between 0 and the limit: asking for too much uses up the rest, and
 * giving back too much stops at 0. The reserve in kilobytes is a separate setting that takes part
 * in copying and equality but is not subtracted from the remaining amount.
 */
#include "framework/printer_memory_budget.h"

#include <gtest/gtest.h>

TEST(PrinterMemoryBudget, Defaults) {
    GPrinterMemoryBudget budget;
    EXPECT_EQ(budget.limit(), 0x100000u);
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(budget.remaining(), 0x100000u);
    EXPECT_EQ(budget.reserveKilobytes(), 1u);
    GPrinterMemoryBudget sized(4096);
    EXPECT_EQ(sized.limit(), 4096u);
    EXPECT_EQ(sized.reserveKilobytes(), 1u);
}

TEST(PrinterMemoryBudget, OperationTable) {
    enum Op { Consume, Release, Reset, Clear };
    struct Step {
        Op op;
        uint32_t argument;
        uint32_t answer;
        uint32_t used;
        uint32_t limit;
    };
    // One budget runs through all rows, so each row starts from the state the row before it left.
    // Moving or adding a row changes what the later ones expect.
    const Step steps[] = {
        {Consume, 2 * 0x100000u, 0, 0x100000u, 0x100000u},   // twice the limit: all used
        {Release, 0x200000u, 0x100000u, 0, 0x100000u},       // more than used: nothing used
        {Reset, 1000, 1000, 0, 1000},
        {Consume, 400, 600, 400, 1000},
        {Consume, 600, 0, 1000, 1000},                       // exactly what is left
        {Consume, 1, 0, 1000, 1000},
        {Release, 250, 250, 750, 1000},
        {Consume, 0xFFFFFFFFu, 0, 1000, 1000},               // no wrap-around
        {Clear, 0, 1000, 0, 1000},
        {Release, 0, 1000, 0, 1000},
        {Reset, 0, 0, 0, 0},
        {Consume, 1, 0, 0, 0},
    };
    GPrinterMemoryBudget budget;
    int row = 0;
    for (const Step& s : steps) {
        // The clear step ignores its argument, which is 0 in the table.
        uint32_t answer = 0;
        switch (s.op) {
            case Consume: answer = budget.consume(s.argument); break;
            case Release: answer = budget.release(s.argument); break;
            case Reset: answer = budget.reset(s.argument); break;
            case Clear: answer = budget.clear(); break;
        }
        EXPECT_EQ(answer, s.answer) << "row " << row;
        EXPECT_EQ(budget.used(), s.used) << "row " << row;
        EXPECT_EQ(budget.limit(), s.limit) << "row " << row;
        EXPECT_EQ(budget.remaining(), s.limit - s.used) << "row " << row;
        ++row;
    }
}

TEST(PrinterMemoryBudget, RemainingAfterResetAndConsume) {
    GPrinterMemoryBudget budget;
    budget.reset(1000);
    budget.consume(400);
    EXPECT_EQ(budget.remaining(), 600u);
}

// Equality covers the limit, the used amount and the reserve. Each is enough to make two budgets
// differ, except that the limit is not varied here.
TEST(PrinterMemoryBudget, ReserveCopyAndEquality) {
    GPrinterMemoryBudget a(5000);
    a.consume(100);
    a.setReserveKilobytes(64);
    GPrinterMemoryBudget b(a);
    EXPECT_TRUE(a == b);
    b.setReserveKilobytes(65);
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    b.consume(1);
    EXPECT_FALSE(a == b);
    GPrinterMemoryBudget c(5000);
    c.consume(100);
    EXPECT_FALSE(a == c);  // reserve differs
    c.setReserveKilobytes(64);
    EXPECT_TRUE(a == c);
}
