#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "platform/port_io.h"

namespace vornix {
namespace {

TEST(PortIo, ARefusedAccessIsEmptyAndNotFatal) {
#if !defined(_WIN32)
  // As root the ports would really be granted, and this is no Cyrix part.
  if (geteuid() == 0) GTEST_SKIP() << "root may use the ports; not touching this machine's";
#endif
  // User-mode Windows NT (and Wine) refuse the instruction itself; Linux
  // refuses ioperm to an unprivileged process.
  EXPECT_FALSE(ReadCyrixConfigRegister(0xFE).has_value());
}

}  // namespace
}  // namespace vornix
