// Writes a page as a 1-bit grayscale PNG through libpng.
#pragma once

#include <cstdio>
#include <string>

#include "page.h"

namespace dotview {

// Returns an empty string on success, else why the file could not be written.
std::string write_png(std::FILE* file, const page& pg);

}  // namespace dotview
