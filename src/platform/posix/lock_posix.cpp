#include <pthread.h>

#include "platform/lock.h"

namespace vornix {
namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
__thread bool t_holding __attribute__((tls_model("initial-exec"))) = false;

// A fork while another thread identifies would leave the child a lock that
// no thread of its own will ever release. What it guards is rebuilt by
// every GetProcessor, so the child starts with it free.
void ForkChild() {
  if (!t_holding) pthread_mutex_init(&g_lock, nullptr);
}

[[gnu::constructor]] void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, ForkChild); }

}  // namespace

void LockIdentification() {
  pthread_mutex_lock(&g_lock);
  t_holding = true;
}

void UnlockIdentification() {
  t_holding = false;
  pthread_mutex_unlock(&g_lock);
}

}  // namespace vornix
