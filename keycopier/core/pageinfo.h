#pragma once

// Page records of a key as the copier holds them.
