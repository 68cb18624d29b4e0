#include <gtest/gtest.h>

#include "public/yomibo_public.h"

namespace yomibo {

namespace {

// Two overlapping items: the earlier in the array wins where they meet.
const KeyItem ITEMS[] = {
    {10, 10, 20, 10, "A", "a"},
    {25, 15, 20, 10, "B", "b"},
    {},
};

TEST(FindKeyItem, EdgesAndOverlap) {
    struct Case {
        int x, y;
        const KeyItem* expected;
    } cases[] = {
        {10, 15, nullptr},    // left edge excluded
        {15, 10, nullptr},    // top edge excluded
        {11, 11, &ITEMS[0]},  // first pixel inside
        {30, 20, &ITEMS[0]},  // right and bottom edges included
        {27, 18, &ITEMS[0]},  // overlap: earlier item wins
        {31, 20, &ITEMS[1]}, {45, 25, &ITEMS[1]}, {46, 25, nullptr}, {-5, -5, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findKeyItem(ITEMS, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(FindKeyItem, NoArrayOrEmptyArray) {
    const KeyItem empty[] = {{}};
    EXPECT_EQ(findKeyItem(nullptr, 5, 5), nullptr);
    EXPECT_EQ(findKeyItem(empty, 0, 0), nullptr);
    EXPECT_EQ(countKeyItems(empty), 0);
    EXPECT_EQ(countKeyItems(ITEMS), 2);
}

}  // namespace

}  // namespace yomibo
