#pragma once

/* The bare C peers' reading of their numeric arguments. */

#include <errno.h>
#include <stdlib.h>

/* `text` as a whole decimal number within [low, high] in *value; 0 if it is not one. */
static inline int ParseWholeNumber(const char* text, long low, long high, long* value) {
  char* end = NULL;
  errno = 0;
  const long parsed = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return 0;
  *value = parsed;
  return 1;
}
