// The installer's first two questions answered, up to "Do you wish to
// continue? (Y/N)": the drive's key, then what is typed for the
// directory (empty: the one offered) and Enter.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pty_session.h"

inline void reach_confirmation(pty_session& s, const std::string& drive, const std::string& directory)
{
    ASSERT_TRUE(s.wait_for_text("Select drive letter:")) << s.dump();
    s.send(drive);
    ASSERT_TRUE(s.wait_for_text("Enter a directory to install to")) << s.dump();
    s.send(directory + "\r");
    ASSERT_TRUE(s.wait_for_text("Do you wish to continue? (Y/N)")) << s.dump();
}
