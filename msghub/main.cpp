// The message server's entry point (placeholder until the server core lands).
#include "common/instance.h"

#include <cstdio>

int main(int, char**)
{
    instance_init_or_exit("msghub");
    std::fprintf(stderr, "msghub: not built yet\n");
    return 1;
}
