#pragma once

// SIGINT and SIGTERM (a desktop's logout, a shutdown, Ctrl+C in a terminal)
// end the register as its own "quit" does: the event loop ends, the windows
// go and the database engine is ended in order on the main thread.
//
// takeTerminationSignals() installs the program's handlers: call it first in
// main(), before the application object and before any database call. The
// handlers only note the signal and wake the main thread through a pipe; the
// database client library's own handling of these signals (a shutdown of the
// whole client from a thread of its own, under the program's feet) is
// refused, and its handlers, which it installs at its first attach, are
// replaced by the program's again after each attach (fb::keepTerminationSignals).
void takeTerminationSignals();

// Once the application object exists: a signal, also one taken before, ends
// the application's event loops (requestTermination) from the main thread.
void quitOnTerminationSignal();

// What such a signal does: marks the end as asked for and ends the
// application's event loops. Before the main loop runs (a box of the start
// waiting for its answer) every running loop ends, the box's with it, and the
// start asks terminationRequested() before it enters the main loop, which it
// brackets by enteringMainLoop() and leftMainLoop().
void requestTermination();
bool terminationRequested();
void enteringMainLoop();
void leftMainLoop();
