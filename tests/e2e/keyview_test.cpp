// keyview, the developer's tool that shows the keys a terminal's bytes make, opens the
// terminal as the program does: the profile decides what the bytes mean, and the terminal
// is given back as it was.
#include <gtest/gtest.h>

#include "e2e/zorble_session.h"

namespace zorble {
namespace {

bool shows(const PtySession& session, std::string_view text) {
    for (int row = 1; row <= session.rows(); ++row) {
        if (session.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(Keyview, DecodesTheBytesAsTheProfileOfTheTerminalSays) {
    struct Case {
        std::string term;
        std::string_view key;  // the key line keyview shows for ESC [ P
    };
    const Case cases[] = {
        {"xterm", "scan 3Bh  F1"},         // xterm and most terminals: F1
        {"st-256color", "scan 53h  Del"},  // st alone sends it for Delete
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        SessionOptions options;
        options.command = {KEYVIEW_BINARY};
        options.term = c.term;
        PtySession session(options);
        ASSERT_TRUE(session.wait_until([&] { return shows(session, "keyview: press keys"); }));
        session.send("\x1b[P");
        ASSERT_TRUE(session.wait_until([&] { return shows(session, c.key); }));
        session.send("qq");
        ASSERT_TRUE(session.wait_for_end());
        EXPECT_TRUE(session.end().exited);
        EXPECT_EQ(session.end().exit_status, 0);
        EXPECT_TRUE(same_settings(session.settings_before(), session.settings_after()))
            << describe_settings(session.settings_after());
        EXPECT_TRUE(session.cursor().visible);
    }
}

}  // namespace
}  // namespace zorble
