// A stand-in for the copier library in the load test: the copier's core and
// windows linked into a module of their own, as into Tocklet, with three
// entries that read and set the library-wide state.
#include "copierglobals.h"
#include "portform.h"

extern "C" {

__attribute__((visibility("default"))) void probeState(int *portNum, int *portType, int *checkState, int *terminated)
{
    *portNum = SavedPortNum;
    *portType = SavedPortType;
    *checkState = PortCheckState;
    *terminated = applicationTerminated() ? 1 : 0;
}

// Runs the port dialog's creation and leaves state behind, as a copy run does.
__attribute__((visibility("default"))) void probeRun()
{
    {
        TPortForm form(nullptr);
    }
    SavedPortNum = 4;
    SavedPortType = 1;
    PortCheckState = 10;
    terminateApplication();
}
}
