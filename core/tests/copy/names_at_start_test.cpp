#include "copy/names_at_start.h"

#include <gtest/gtest.h>

namespace wrenfold {
namespace {

TEST(NamesAtStart, OnlyACompleteListingTellsThatANameWasNotThere)
{
    for (const bool complete : {true, false}) {
        NamesAtStart names;
        names.add("A.BIN");
        names.add("b.txt");
        names.listed(complete);
        EXPECT_TRUE(names.mayHold("A.BIN"));
        EXPECT_TRUE(names.mayHold("b.txt"));
        // Only where every name was read is one not among them surely not there.
        EXPECT_EQ(names.mayHold("C.BIN"), !complete) << (complete ? "complete" : "cut short");
    }
}

}  // namespace
}  // namespace wrenfold
