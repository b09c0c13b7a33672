/*
 * A C host that calls every function libvornix.so exports for C, each as
 * its header shows, and checks the answers hang together: run under
 * valgrind's memcheck by the suite, where the trials take their windows.
 *
 *   every_call DUMP
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vornix/vornix.h"

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                                \
    }                                                                          \
  } while (0)

int main(int argc, char **argv) {
  CHECK(argc == 2);
  FeatureRecord record;
  const uint32_t word = GetProcessorFeatures(&record);
  CHECK(GetProcessorFeatures(NULL) == word);

  char model[64] = {0}, maker[64] = {0}, id[16] = {0}, clock[12] = {0};
  CacheRecord l2, l1Code, l1Data, l3;
  TlbRecord tlb;
  SignatureRecord signature;
  GetProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock);
  CHECK(id[0] != '\0');
  CHECK(clock[0] != '\0');

  AboutThis(); /* on stderr, and no wait away from a terminal */

  CHECK(vornix_feature("sse2") == VORNIX_FEATURE_USABLE || sizeof(void *) == 4);
  CHECK(vornix_feature("no_such_flag") == VORNIX_FEATURE_UNKNOWN);
  CHECK(vornix_feature(NULL) == VORNIX_FEATURE_UNKNOWN);
  CHECK(vornix_has("avx2") == (vornix_feature("avx2") == VORNIX_FEATURE_USABLE));
  CHECK(vornix_has("sse4.2") == vornix_has("sse4_2"));
  const int level = vornix_x86_64_level();
  CHECK(level >= 0 && level <= 4);

  const size_t size = vornix_describe(NULL, 0);
  CHECK(size > 1);
  char *json = malloc(size);
  CHECK(json != NULL);
  CHECK(vornix_describe(json, size) == size);
  CHECK(strlen(json) + 1 == size);
  char small[4] = "xyz";
  CHECK(vornix_describe(small, sizeof small) == size && small[0] == '\0');
  free(json);

  const size_t dumpSize = vornix_describe_file(argv[1], NULL, 0);
  CHECK(dumpSize > 1);
  char *dump = malloc(dumpSize);
  CHECK(dump != NULL);
  CHECK(vornix_describe_file(argv[1], dump, dumpSize) == dumpSize);
  free(dump);
  errno = 0;
  CHECK(vornix_describe_file("/nonexistent/cpu.txt", NULL, 0) == 0 && errno == ENOENT);
  CHECK(strstr(vornix_last_error(), "/nonexistent/cpu.txt") != NULL);
  CHECK(vornix_describe_file(NULL, NULL, 0) == 0 && errno == EINVAL);
  puts("every call answered");
  return 0;
}
