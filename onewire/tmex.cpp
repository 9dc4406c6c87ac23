#include "tmex.h"
