#pragma once

// Decoding of the header page and the record pages of a key dump.
