/* A host program in C: what the installed VORNIX says about this processor. */
#include <stdio.h>
#include <string.h>

#include <vornix/vornix.h>

int main(int argc, char **argv) {
  FeatureRecord features;
  const uint32_t word = GetProcessorFeatures(&features);
  printf("Features: 0x%04X%s%s\n", (unsigned)word, features.Mmx ? " MMX" : "", features.Sse ? " SSE" : "");
  if (argc > 1 && strcmp(argv[1], "--features") == 0) return 0;

  char model[VORNIX_MODEL_NAME_CAPACITY], maker[VORNIX_VENDOR_NAME_CAPACITY];
  char id[VORNIX_VENDOR_ID_CAPACITY], clock[VORNIX_CLOCK_CAPACITY];
  CacheRecord l2, l1Code, l1Data, l3;
  TlbRecord tlb;
  SignatureRecord signature;
  /* For every maker but Intel the call leaves some records as they were. */
  memset(&l2, 0, sizeof l2);
  memset(&l1Code, 0, sizeof l1Code);
  memset(&l1Data, 0, sizeof l1Data);
  memset(&l3, 0, sizeof l3);
  memset(&tlb, 0, sizeof tlb);
  memset(&signature, 0, sizeof signature);
  GetProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock);
  printf("Maker: %s (%s), family %d, model %d, stepping %d, %s MHz\n", maker, id, (int)signature.family,
         (int)signature.model, (int)signature.stepping, clock);
  printf("Model: %s\n", model);
  printf("L1 data: %d KB, L2: %d KB\n", (int)l1Data.element[0], (int)l2.element[0]);
  return 0;
}
