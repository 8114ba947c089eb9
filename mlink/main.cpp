// The modem daemon's entry point (start-up and main loop arrive with the daemon core).
#include "common/instance.h"

int main(int, char**)
{
    instance_init_or_exit("mlink");
    return 1;
}
