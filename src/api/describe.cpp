// vornix_describe and vornix_describe_file: the command's JSON document,
// from C. This machine's is made once, by the first call; a dump's at each.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

// This machine's document, made by the first call that completes. Not a
// function's static: its guard, held by a thread in the first call, would
// hold a fork's child (which has no such thread) for ever. Threads that
// find it missing each make one; the first kept stands, the others' go.
std::atomic<const std::string*> g_machine{nullptr};

const std::string& Machine() {
  if (const std::string* made = g_machine.load(std::memory_order_acquire)) return *made;
  auto mine = std::make_unique<const std::string>(ToJson(IdentifyThisProcessor(ClockMode::None)));
  const std::string* kept = nullptr;
  if (g_machine.compare_exchange_strong(kept, mine.get(), std::memory_order_acq_rel)) return *mine.release();
  return *kept;
}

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
    return Hand(Machine(), buffer, size);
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
