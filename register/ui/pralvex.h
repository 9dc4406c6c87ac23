#pragma once

#include <QString>

class QWidget;

// User-interface helpers shared by the register's windows.

// The error box: error icon, title "Error", the text and "OK"; with a help
// context above 0 also "Help", and the box carries the context (property
// "helpContext"). Returns when the user closes it.
void PokazBlad(const QString &text, int helpContext, QWidget *parent = nullptr);

// The warning box: the same with the warning icon and the title "Warning".
void PokazOstrzezenie(const QString &text, int helpContext, QWidget *parent = nullptr);

// The program's name as message boxes show it: the executable's file name
// without its extension, the first letter as it is, every later letter in lower
// case ("TANKORA.EXE" gives "Tankora").
QString programTitle();
QString programTitle(const QString &executablePath);

// A plain message box: title `programTitle()`, no icon, one "OK". Returns when
// the user closes it.
void showPlainMessage(const QString &text, QWidget *parent = nullptr);

// The focus-moving key handler of a key-down event. `key` is a Qt key code:
// Enter (Return or the keypad's Enter) and Down move the focus to the next
// control in tab order, Up to the previous one, and the key becomes 0 so that
// no control gets it. Every other key passes unchanged.
void ObsluzKlawisz(int &key);

// The tooltip background (the palette's ToolTipBase) on an edit.
void setInfoBackground(QWidget *edit);

// Gives every data-aware edit of the window (class exactly TDBEdit, at any
// depth) the tooltip background. Other widgets are left alone.
void KolorujPolaEdycji(QWidget *window);
