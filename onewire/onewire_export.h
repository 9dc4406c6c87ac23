#pragma once

// Symbols of libonewire that other modules may call; everything else in the
// library stays hidden.
#define ONEWIRE_EXPORT __attribute__((visibility("default")))
