/*
 * Defines an empty image table; the header's extern gives it external linkage.
 */
#include "tools/builtin_data.h"

// An array needs an element; the count excludes this null one.
const BuiltinImage builtin_images[] = {{nullptr, 0, 0, nullptr}};
const int builtin_image_count = 0;
