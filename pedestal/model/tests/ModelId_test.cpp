#include <gtest/gtest.h>

#include "pedestal/model/PWModel.h"

// Alone in its program, so this is the first model the process makes.
TEST(NextModelId, FirstModelGetsOneAndIdsIncrease)
{
    PWModel first;
    PWJawModel second;
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(second.id, 2u);
}
