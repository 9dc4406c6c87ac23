#include "pictures.h"

#include <mutex>

// Resources of a static library must be registered by name.
static void registerResources()
{
    Q_INIT_RESOURCE(register);
}

namespace Pictures {

void initPictures()
{
    static std::once_flag once;
    std::call_once(once, registerResources);
}

QString icon(const char *name)
{
    return QStringLiteral(":/register/resources/icons/%1.png").arg(QLatin1String(name));
}

} // namespace Pictures
