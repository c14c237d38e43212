#pragma once
// The whole-program tests' line link: when KORVO_TEST_DRIVER names a Unix
// socket, the program connects to it once at start and takes one command per
// line from it (the toolkit interprets them), answering one line each. The
// program opens no listening socket for it; without the variable nothing
// happens.

// True once connected (the first call tries, later calls only report).
bool host_test_link_open();
// Copies the next complete line (without its end) into out and answers true;
// false when none has arrived yet. Never blocks. A line longer than the
// buffer is cut.
bool host_test_link_read_line(char* out, int capacity);
// Writes text and a newline (blocking; the test reads every answer).
void host_test_link_write_line(const char* text);
void host_test_link_close();
