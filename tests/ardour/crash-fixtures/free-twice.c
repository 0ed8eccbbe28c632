// A plug-in that frees one block twice.
#include <stdlib.h>

void kelvo_fake_process (void)
{
    void* volatile block = malloc (64);
    free (block);
    free (block);
}
