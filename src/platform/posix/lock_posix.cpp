#include <pthread.h>

#include "platform/lock.h"

namespace vornix {
namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
__thread bool t_holding __attribute__((tls_model("initial-exec"))) = false;
// The caller's cancelability, put back on the way out. The call sleeps (a
// cancellation point) with the lock held and the thread raised, and a
// cancel that unwound from there would end the process: the call
// completes, and the thread is cancelled at its next cancellation point.
__thread int t_cancelState __attribute__((tls_model("initial-exec")));

// A fork while another thread identifies would leave the child a lock that
// no thread of its own will ever release. What it guards is rebuilt by
// every GetProcessor, so the child starts with it free.
void ForkChild() {
  if (!t_holding) pthread_mutex_init(&g_lock, nullptr);
}

[[gnu::constructor]] void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, ForkChild); }

}  // namespace

void LockIdentification() {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &t_cancelState);
  pthread_mutex_lock(&g_lock);
  t_holding = true;
}

void UnlockIdentification() {
  t_holding = false;
  pthread_mutex_unlock(&g_lock);
  pthread_setcancelstate(t_cancelState, nullptr);
}

}  // namespace vornix
