#include "api/about.h"

#include "vornix/version.h"

#ifndef VORNIX_CONTACT
#define VORNIX_CONTACT "vornix@example.org"
#endif

#define VORNIX_ABOUT_BREAK " \n "

namespace vornix {

const char* AboutMessage() {
  return "VORNIX Dynamic Link Library, version " VORNIX_VERSION_STRING VORNIX_ABOUT_BREAK
         "It tells a program which x86 processor it runs on, from the processor itself." VORNIX_ABOUT_BREAK
         "Written by the VORNIX developers (" VORNIX_CONTACT ")." VORNIX_ABOUT_BREAK
         "Thanks to Intel's developer web site and to sandpile.org, the x86 processor information site."
         VORNIX_ABOUT_BREAK
         "Ask by e-mail and the source code of this library is mailed to you.";
}

}  // namespace vornix
