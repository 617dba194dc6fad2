#include "core/utils/large_blocks.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brivanta {

void returnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    // Setting it also stops glibc moving the size up by itself.
    static const bool set = mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;
    Q_UNUSED(set);
#endif
}

} // namespace brivanta
