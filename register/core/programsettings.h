#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The program's settings: an INI file under the user's configuration folder
// ($XDG_CONFIG_HOME/Kalvort/Kolmira.ini, ~/.config by default).
namespace programsettings {

// The password the database parameter dialog offers at first: the
// installation's default administrator password. Nothing is built in; unset,
// the dialog's password starts empty.
inline constexpr char DefaultDatabasePasswordKey[] = "Database/DefaultPassword";

// The folder of the last dump file chosen in the import's open dialog, where
// the dialog starts next time (the user's home when unset or gone).
inline constexpr char LastDumpFolderKey[] = "Import/LastDumpFolder";

// The maker's web site, the target of the main window's link label.
inline constexpr char SiteAddressKey[] = "Web/SiteAddress";

// The banner base address: "http://", the maker's web host and
// "/000000ABCDEF/banery/". No banner server is built in: unset, the main
// window shows no banners and makes no request.
inline constexpr char BannerAddressKey[] = "Web/BannerAddress";

std::unique_ptr<QSettings> open();

QString defaultDatabasePassword();
QString siteAddress();
QString bannerAddress();

} // namespace programsettings
