/* Both libraries' calls from one program: each line the test reads. */
#include <stdio.h>
#include <string.h>

#include <vornix/vornix.h>

int main(void) {
  printf("has sse2 %d\n", vornix_has("sse2"));
  printf("has sse2x %d\n", vornix_has("sse2x"));
  printf("x86-64 level %d\n", vornix_x86_64_level());
#ifdef CONSUMER_LEGACY
  {
    char model[VORNIX_MODEL_NAME_CAPACITY], maker[VORNIX_VENDOR_NAME_CAPACITY];
    char id[VORNIX_VENDOR_ID_CAPACITY], clock[VORNIX_CLOCK_CAPACITY];
    CacheRecord l2, l1Code, l1Data, l3;
    TlbRecord tlb;
    SignatureRecord signature;
    memset(id, 0, sizeof id);
    memset(&signature, 0, sizeof signature);
    GetProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock);
    printf("vendor %s\n", id);
    printf("family %d\n", (int)signature.family);
  }
#else
  printf("no legacy\n");
#endif
  return 0;
}
