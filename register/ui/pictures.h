#pragma once

#include <QString>

// The register's pictures, compiled into the program. Paths are valid once
// initPictures() has run (the windows that show pictures call it).
namespace Pictures {

void initPictures();

inline const QString programName = QStringLiteral(":/register/resources/kolmira.jpg");
inline const QString makerLogo = QStringLiteral(":/register/resources/kalvort.png");
// A 32 x 32 command icon by its file name without extension ("dodaj", "zamknij"...).
QString icon(const char *name);

} // namespace Pictures
