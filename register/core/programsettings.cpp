#include "programsettings.h"

namespace programsettings {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kalvort"),
                                       QStringLiteral("Kolmira"));
}

QString defaultDatabasePassword()
{
    return open()->value(QLatin1String(DefaultDatabasePasswordKey)).toString();
}

QString siteAddress()
{
    return open()->value(QLatin1String(SiteAddressKey)).toString();
}

QString bannerAddress()
{
    return open()->value(QLatin1String(BannerAddressKey)).toString().trimmed();
}

} // namespace programsettings
