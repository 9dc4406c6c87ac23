#pragma once

#include <QLocale>

// The conventions the program writes and reads dates and numbers by: the
// system's locale as the user chose it, or Polish (dd.MM.yyyy, Polish month
// names, "," as the decimal separator) when the system names none (the C or
// POSIX locale, as on a fresh machine or under a service manager).
QLocale programLocale(const QLocale &system = QLocale::system());

// Makes programLocale() the default of every QLocale() and every widget made
// after the call; call once, before the first window.
void useProgramLocale();
