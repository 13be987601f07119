#pragma once

// Where the command line's text goes. On Windows the program is built for
// the window subsystem and starts with no console: it takes the one of the
// terminal it was started from, if any, unless its output is already
// redirected to a file or a pipe. Elsewhere the terminal is simply there.
void attachParentConsole();
