#pragma once

// The Firebird client library catches SIGINT and SIGTERM itself: when one
// arrives it closes every database connection of the process and lets the
// process run on. After this call the program then ends its event loop, as a
// program given those signals should, instead of running on without its
// database.
void quitOnTerminationSignal();
