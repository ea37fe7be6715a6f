#pragma once
// Whole files into memory.
#include <string>

namespace vesk {

// The file's bytes in `bytes`; false (and `bytes` unspecified) when the path is a directory, cannot be
// opened, cannot be read to its end or is larger than memory.
bool ReadWholeFile(const std::string& path, std::string& bytes);

} // namespace vesk
