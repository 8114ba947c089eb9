// The modem daemon's entry point: the instance settings first, then the daemon itself.
#include "common/instance.h"
#include "mlink/daemon.h"

int main(int argc, char** argv)
{
    instance_init_or_exit("mlink");
    return mlink_main(argc, argv);
}
