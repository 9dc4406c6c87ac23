#pragma once

// The library is built with hidden symbols; its entries alone are exported,
// with C linkage.
#define TOCKLET_EXPORT extern "C" __attribute__((visibility("default")))
