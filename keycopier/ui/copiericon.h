#pragma once

#include <QPixmap>

// The copy tool's picture: a memory key (a steel button in its ring), drawn
// at size × size pixels.
QPixmap copierKeyPicture(int size);
