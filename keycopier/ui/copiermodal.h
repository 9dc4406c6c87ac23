#pragma once

// The modal run of the copier's windows. The copier lives inside its host's
// event loop, so the library's "terminate" cannot quit that loop: it is a mark
// (terminateApplication() in copierglobals.h) that ends every modal run of the
// copier and stays set for the rest of the library's load.

class QWidget;

enum class ModalEnd {
    Hidden,     // the window was hidden or closed
    Terminated, // the library's application was terminated
};

// Shows window application-modal and handles events until the window is
// hidden, closed or destroyed, or until the terminate mark is set; a window
// that is still shown then is hidden. When the mark is set already, the run
// handles the events waiting in the queue once and ends.
ModalEnd runCopierModal(QWidget *window);
