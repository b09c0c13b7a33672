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
  GetProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock);
  printf("Maker: %s (%s), family %d, model %d, stepping %d, %s MHz\n", maker, id, (int)signature.family,
         (int)signature.model, (int)signature.stepping, clock);
  printf("Model: %s\n", model);
  return 0;
}
