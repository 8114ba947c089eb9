// Owns the message server's entry point: the instance settings, then the server's own main.
// May call: common/instance, msghub/server/startup.
#include "common/instance.h"
#include "msghub/server/startup.h"

int main(int, char**)
{
    instance_init_or_exit("msghub");
    return msghub_main();
}
