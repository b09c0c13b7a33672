#include "api/about.h"

#include "vornix/version.h"

#ifndef VORNIX_CONTACT
#define VORNIX_CONTACT "vornix@example.org"
#endif

namespace vornix {

std::string AboutMessage() {
  static const char* const kLines[] = {
      "VORNIX Dynamic Link Library, version " VORNIX_VERSION_STRING,
      "It tells a program which x86 processor it runs on, from the processor itself.",
      "Written by the VORNIX developers (" VORNIX_CONTACT ").",
      "Thanks to Intel's developer web site and to sandpile.org, the x86 processor information site.",
      "Ask by e-mail and the source code of this library is mailed to you.",
  };
  std::string text;
  for (const char* line : kLines) {
    if (!text.empty()) text += " \n ";
    text += line;
  }
  return text;
}

}  // namespace vornix
