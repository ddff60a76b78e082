// End-to-end test harness: a program run inside a real terminal
// multiplexer, tmux or GNU screen, which itself runs attached in a
// pseudo-terminal read back through libvterm (pty_session).
//
//   mux_options o;
//   o.kind = mux_kind::tmux;
//   o.folder = dir;                 // the test's scratch folder
//   o.argv = {ORV_BUILD_DIR "/orv", "doc.txt"};
//   mux_session m(o);
//   m.client().send("abc");         // typed into the multiplexer's terminal
//   screen_grid g;
//   m.dump(g);                      // the multiplexer's own dump of the window
//   screen_grid shown = grid_shown(m.client());   // what it draws, through libvterm
//
// Each session has its own tmux server socket or GNU screen session name
// and SCREENDIR in the folder, and is ended by the destructor whatever
// happened; if the test process dies, the multiplexer loses its terminal
// and ends the session itself (destroy-unattached, autodetach off).
//
// The program runs from a small shell script in the folder that sets its
// environment and working directory and records its exit status.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "screen_grid.h"

enum class mux_kind { tmux, screen };

struct mux_options {
    mux_kind kind = mux_kind::tmux;
    std::string folder;  // for the socket, the configuration, dumps, the status
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;  // for the program
    std::string cwd;     // of the program
    // TERM inside: tmux's default-terminal, GNU screen's term.
    std::string term;
    int rows = 25, cols = 80;
};

// The path of the tool, or empty when it is not installed.
std::string mux_tool(mux_kind kind);
const char* mux_name(mux_kind kind);

class mux_session {
public:
    explicit mux_session(const mux_options& o);
    ~mux_session();
    mux_session(const mux_session&) = delete;
    mux_session& operator=(const mux_session&) = delete;

    // The multiplexer's own terminal: keys go in there, its drawing is read
    // back from there.
    pty_session& client() { return *client_; }

    // The multiplexer's dump of the program's window: tmux's
    // `capture-pane -e -p` (characters and colours) with the cursor from
    // `display-message`; GNU screen's `hardcopy` (characters only). False
    // when the tool failed; error says why.
    bool dump(screen_grid& out, std::string& error);

    // The program's exit status once it ended, -1 before.
    int program_status();

private:
    bool run(const std::vector<std::string>& args, std::string* out, std::string& error);

    mux_options o_;
    std::string tool_;
    std::string socket_, session_, screendir_, status_file_;
    std::unique_ptr<pty_session> client_;
    int dumps_ = 0;
};

// What a pseudo-terminal's screen shows now: a program's own, or the
// multiplexer's drawing in its terminal (grid_shown(m.client())).
inline screen_grid grid_shown(pty_session& s)
{
    screen_grid g;
    s.with_screen([&](const vt_screen& v) { g = grid_of(v); });
    return g;
}
