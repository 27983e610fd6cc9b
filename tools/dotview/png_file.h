// Writes a page as a 2-bit grayscale PNG through libpng: black dots on
// white paper with a gray outline.
#pragma once

#include <cstdio>
#include <string>

#include "page.h"

namespace dotview {

// Returns an empty string on success, else why the file could not be written.
std::string write_png(std::FILE* file, const page& pg);

}  // namespace dotview
