// Loads a fake plug-in as a host loads a plug-in's module, and runs it; with "host-fault" it
// frees one of its own blocks twice instead, with the plug-in loaded and off the stack.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main (int argc, char** argv)
{
    void* module = argc > 1 ? dlopen (argv[1], RTLD_NOW) : NULL;
    if (module == NULL)
    {
        fprintf (stderr, "usage: fake-host PLUGIN.so [host-fault]: %s\n", argc > 1 ? dlerror() : "no plug-in");
        return 2;
    }
    if (argc > 2 && strcmp (argv[2], "host-fault") == 0)
    {
        void* volatile block = malloc (64);
        free (block);
        free (block);
        return 0;
    }
    void (*process) (void) = (void (*) (void)) dlsym (module, "kelvo_fake_process");
    if (process == NULL)
        return 2;
    process();
    return 0;
}
