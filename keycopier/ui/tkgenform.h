#pragma once

// The copier window.
