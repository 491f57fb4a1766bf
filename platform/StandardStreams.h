#pragma once

// A program started with its standard input, output or error closed would
// hand those numbers to the next files it opens, the serial port among them,
// and then write its progress into the Base. Each closed one is opened on
// the null device instead. A closed pipe on the output (the reader gone)
// becomes a failed write rather than the end of the program, so an update
// always runs to its ending.
void PrepareStandardStreams();

// Whether standard error is a terminal that can redraw lines in place
// (moving the cursor up, clearing a line), for live progress lines.
bool StandardErrorIsLiveTerminal();
