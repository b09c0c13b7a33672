/* The modern calls in C: choosing a code path by what this process may
 * use, the x86-64 level, and the decoded view as one JSON document, of this
 * machine or of a recorded dump.
 *   modern_calls [--json | --replay FILE] */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vornix/vornix.h>

/* vornix_has answers 1 only where the feature is usable: a misspelt name
 * or a feature the system keeps back takes the generic path. */
static const char *checksum_path(void) {
  if (vornix_has("avx2")) return "avx2";
  if (vornix_has("sse4.2")) return "sse4.2";
  return "generic";
}

int main(int argc, char **argv) {
  const char *file = argc > 2 && strcmp(argv[1], "--replay") == 0 ? argv[2] : NULL;
  size_t size;
  char *json;
  printf("Checksum path: %s\n", checksum_path());
  printf("x86-64 level: %d\n", vornix_x86_64_level());

  /* First the size, terminating zero included; then the document. */
  size = file != NULL ? vornix_describe_file(file, NULL, 0) : vornix_describe(NULL, 0);
  if (size == 0) {
    fprintf(stderr, "modern_calls: %s (errno %d)\n", vornix_last_error(), errno);
    return 1;
  }
  json = (char *)malloc(size);
  if (json == NULL) return 1;
  if ((file != NULL ? vornix_describe_file(file, json, size) : vornix_describe(json, size)) != size) {
    free(json);
    return 1;
  }
  if (file != NULL || (argc > 1 && strcmp(argv[1], "--json") == 0)) {
    fputs(json, stdout);
  } else {
    printf("Description: %lu bytes of JSON\n", (unsigned long)(size - 1));
  }
  free(json);
  return 0;
}
