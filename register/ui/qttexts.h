#pragma once

class QCoreApplication;

// Qt's own texts in Polish: the standard buttons of the message boxes (Tak,
// Nie, Anuluj...), the file dialog, the print preview and Qt's other standard
// windows. The translations of qtbase come with the distribution (package
// qt6-translations-l10n) in QLibraryInfo::TranslationsPath. The program's own
// texts are Polish already and are not touched. The translator belongs to the
// application; call once, before the first window. False (with a warning on
// standard error) when the file is missing or unreadable: Qt's texts then
// stay English.
bool installQtPolishTexts(QCoreApplication &app);
