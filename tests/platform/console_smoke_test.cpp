/*
 * Checks that a string lands at the cursor in the set attribute and moves the cursor on.
 */
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/headless.h"

TEST(console, writes_at_the_cursor_in_the_attribute)
{
    con_reset();
    con_set_attr(0x1e);
    con_goto(3, 2);
    con_put_string("ab");
    EXPECT_EQ(screen_text(2, 3, 4), "ab");
    EXPECT_EQ(screen_attr(3, 2), 0x1e);
    EXPECT_EQ(con_where_x(), 5);
}
