/*
 * Counts a mesh's memory by its vectors' reserved capacity, not their size.
 */
#include "scene.h"

namespace scene {

uint64_t Mesh::Bytes() const {
  return (uint64_t)positions.capacity() * sizeof(float) +
         (uint64_t)indices.capacity() * sizeof(uint32_t);
}

}  // namespace scene
