/* The one place the version lives: CMake, the resource script and the code read it. */
#ifndef VORNIX_VERSION_H
#define VORNIX_VERSION_H

#define VORNIX_VERSION_MAJOR 1
#define VORNIX_VERSION_MINOR 0
#define VORNIX_VERSION_PATCH 0
#define VORNIX_VERSION_TWEAK 1

#define VORNIX_STR_(x) #x
#define VORNIX_STR(x) VORNIX_STR_(x)

/* "1.0.0.1" */
#define VORNIX_VERSION_STRING                                                  \
  VORNIX_STR(VORNIX_VERSION_MAJOR) "." VORNIX_STR(VORNIX_VERSION_MINOR) "."    \
  VORNIX_STR(VORNIX_VERSION_PATCH) "." VORNIX_STR(VORNIX_VERSION_TWEAK)

#endif
