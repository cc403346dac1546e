// glibc's own generator for the rand tests: this file does not include the platform's
// header, so these names are glibc's.
#include <cstdlib>

int GlibcRand() {
  return std::rand();
}
void GlibcSrand(unsigned int seed) {
  std::srand(seed);
}
