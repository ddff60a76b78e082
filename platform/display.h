// A display backend shows the console's video memory and supplies its keys,
// time and sound: the terminal backend for users, the headless one for tests.
#pragma once

#include <cstddef>

class display_backend {
public:
    virtual ~display_backend() = default;

    // The next DOS key code (0..255; an extended key is 0, then its scan
    // code at the next call). Shows the screen first when it has to wait.
    virtual int read_key() = 0;
    // The code read_key would give next where it is at hand already (typed
    // ahead and read), without taking it; -1 where it is not. Reads and
    // waits for nothing.
    virtual int peek_key() = 0;
    // The console wrote code 7: the terminal bell.
    virtual void bell() = 0;
    // Shows the screen, then waits, handling what is pending (signals) even
    // when the wait is 0 ms.
    virtual void delay(int milliseconds) = 0;
    // Shows the screen, then starts or stops the speaker's tone.
    virtual void sound(int hertz) = 0;
    virtual void nosound() = 0;
    // Standard output while the screen is up: kept, and written after the
    // terminal is restored.
    virtual void write_stdout(const char* text, size_t length) = 0;
    // Standard error likewise.
    virtual void write_stderr(const char* text, size_t length) = 0;
    // Ends the program: restores the terminal, writes what was kept for
    // standard output, exits with the status. Does not return.
    [[noreturn]] virtual void end_program(int status) = 0;
};

// The backend that the console uses; the programs' entry points attach one
// before anything else.
void con_attach(display_backend* backend);
display_backend* con_backend();
