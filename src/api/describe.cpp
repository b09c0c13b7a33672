// vornix_describe and vornix_describe_file: the command's JSON document,
// from C. This machine's is made once, by the first call; a dump's at each.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "api/pass.h"
#include "api/report.h"
#include "cpu/dump.h"
#include "decode/decode.h"
#include "vornix/vornix.h"

namespace vornix {
namespace {

thread_local std::string t_lastError;

std::size_t Fail(int error, std::string why) {
  // Keeping the sentence needs memory too; errno says it without.
  try {
    t_lastError = std::move(why);
  } catch (...) {
    t_lastError.clear();
  }
  errno = error;
  return 0;
}

std::size_t Hand(const std::string& json, char* buffer, std::size_t size) {
  const std::size_t needed = json.size() + 1;
  if (buffer != nullptr && size >= needed) {
    std::memcpy(buffer, json.c_str(), needed);
  } else if (buffer != nullptr && size > 0) {
    buffer[0] = '\0';  // no half a document
  }
  return needed;
}

}  // namespace
}  // namespace vornix

extern "C" VORNIX_API std::size_t vornix_describe(char* buffer, std::size_t size) {
  using namespace vornix;
  try {
    // Made once; a first call that fails leaves the next to try again.
    static const std::string json = ToJson(IdentifyThisProcessor(ClockMode::None));
    return Hand(json, buffer, size);
  } catch (const WalkCutShort& e) {
    return Fail(ENOMEM, e.what());  // not kept: a later call walks again
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, "out of memory");
  } catch (const std::exception& e) {
    return Fail(EIO, std::string("this processor could not be described: ") + e.what());
  }
}

extern "C" VORNIX_API std::size_t vornix_describe_file(const char* path, char* buffer, std::size_t size) {
  using namespace vornix;
  if (path == nullptr) return Fail(EINVAL, "no file named");
  try {
    // A read that failed keeps its errno; a file that is no dump is EINVAL.
    const DumpResult read = ReadDumpFile(path);
    if (!read.dump) return Fail(read.errorNumber != 0 ? read.errorNumber : EINVAL, read.error);
    return Hand(ToJson(IdentifyRecorded(*read.dump)), buffer, size);
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, "out of memory");
  } catch (const std::exception& e) {
    return Fail(EIO, std::string(path) + ": could not be described: " + e.what());
  }
}

extern "C" VORNIX_API const char* vornix_last_error(void) { return vornix::t_lastError.c_str(); }
