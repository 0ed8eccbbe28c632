// A plug-in that writes past the end of its own heap block, then frees it: glibc finds the next
// block's header damaged ("free(): invalid next size").
#include <stdlib.h>

void kelvo_fake_process (void)
{
    enum { bytes = 4096 }; // past the thread cache, so free() checks its neighbour at once
    volatile unsigned char* block = malloc (bytes);
    void* next = malloc (bytes);
    for (int i = 0; i < bytes + 16; ++i)
        block[i] = 0x55;
    free ((void*) block);
    free (next);
}
