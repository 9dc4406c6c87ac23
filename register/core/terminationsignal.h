#pragma once

// The Firebird client library catches SIGINT and SIGTERM itself: when one
// arrives it closes every database connection of the process and lets the
// process run on. After this call the program then ends its event loop, as a
// program given those signals should, instead of running on without its
// database.
void quitOnTerminationSignal();

// What such a signal does once the connections are closed: marks the end as
// asked for and ends the application's event loops. Before the main loop
// runs (a box of the start waiting for its answer) every running loop ends,
// the box's with it, and the start asks terminationRequested() before it
// enters the main loop, which it brackets by enteringMainLoop() and
// leftMainLoop().
void requestTermination();
bool terminationRequested();
void enteringMainLoop();
void leftMainLoop();
