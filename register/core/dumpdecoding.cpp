#include "dumpdecoding.h"
