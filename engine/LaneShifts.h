// Moving the eight 32-bit lanes of an AVX2 register up (towards the high lanes) or down by
// one, two or four, zeros shifted in: the steps of the prefix scans that the vector passes
// run over a row. x86 only; callers compile them with AVX2 enabled for these functions.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

__attribute__((target("avx2"))) inline __m256i LanesUp1(__m256i a) {
  return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, a, 0x08), 12);
}
__attribute__((target("avx2"))) inline __m256i LanesUp2(__m256i a) {
  return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, a, 0x08), 8);
}
__attribute__((target("avx2"))) inline __m256i LanesUp4(__m256i a) {
  return _mm256_permute2x128_si256(a, a, 0x08);
}
__attribute__((target("avx2"))) inline __m256i LanesDown1(__m256i a) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(a, a, 0x81), a, 4);
}
__attribute__((target("avx2"))) inline __m256i LanesDown2(__m256i a) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(a, a, 0x81), a, 8);
}
__attribute__((target("avx2"))) inline __m256i LanesDown4(__m256i a) {
  return _mm256_permute2x128_si256(a, a, 0x81);
}

#endif
