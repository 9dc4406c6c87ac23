#include "tkgenform.h"
