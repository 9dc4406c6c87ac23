#pragma once

// The 1-Wire driver operations.
