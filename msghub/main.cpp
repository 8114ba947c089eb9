// Owns the message server's entry point (a placeholder until the server floor lands).
// May call: common/instance.
#include "common/instance.h"

#include <cstdio>

int main(int, char**)
{
    instance_init_or_exit("msghub");
    std::fprintf(stderr, "msghub: not built yet\n");
    return 1;
}
