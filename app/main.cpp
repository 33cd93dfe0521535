#include "foundation/Version.h"

#include <cstdio>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    std::printf("Telvo %s\n", TELVO_VERSION_TEXT);
    return 0;
}
