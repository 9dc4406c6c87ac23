#include "portsettings.h"
