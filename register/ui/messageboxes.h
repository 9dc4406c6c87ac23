#pragma once

#include <QString>

class QWidget;

// The box an unhandled error of a command gets: error icon, the program's
// name as title, the error's text and "OK".
void showApplicationError(const QString &text, QWidget *parent = nullptr);

// A yes/no question: title "Pytanie", no icon, Yes the default button. True
// when the user answers Yes.
bool askYesNo(const QString &text, QWidget *parent = nullptr);
