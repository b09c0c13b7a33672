#include <pthread.h>

#include "platform/lock.h"

namespace vornix {
namespace {
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
}

void LockIdentification() { pthread_mutex_lock(&g_lock); }
void UnlockIdentification() { pthread_mutex_unlock(&g_lock); }

}  // namespace vornix
