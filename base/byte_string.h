#pragma once

#include <string>

// A byte buffer: each char is one byte 0..255. Integers inside it are little-endian.
using ByteString = std::string;
