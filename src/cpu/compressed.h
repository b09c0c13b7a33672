// Dumps as fleets keep them: gzip and xz, unpacked through zlib and liblzma
// where the build has them (hosted code, beside the dump reader). On Linux
// the two are loaded at the first stream that needs one, by their sonames.
#pragma once

#include <cstddef>
#include <string>

namespace vornix {

// Unpacks `bytes` in place when they start as a gzip or xz stream; other
// bytes are left as they are. Unpacking stops a byte past `limit`, so that
// the size check after it refuses a bomb without unpacking all of it.
// Empty, or why the stream cannot be read.
std::string UnpackCompressed(std::string& bytes, std::size_t limit);

}  // namespace vornix
