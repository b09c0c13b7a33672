// One GetProcessor at a time in the process: the snapshot and the priority
// class are shared. Needs no set-up, so it works before any entry point ran.
#pragma once

namespace vornix {

void LockIdentification();
void UnlockIdentification();

class IdentificationLock {
 public:
  IdentificationLock() { LockIdentification(); }
  ~IdentificationLock() { UnlockIdentification(); }
  IdentificationLock(const IdentificationLock&) = delete;
  IdentificationLock& operator=(const IdentificationLock&) = delete;
};

}  // namespace vornix
