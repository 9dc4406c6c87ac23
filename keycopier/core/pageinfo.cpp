#include "pageinfo.h"
