#pragma once

// Per-user store of the 1-Wire port settings.
namespace portsettings {
}
