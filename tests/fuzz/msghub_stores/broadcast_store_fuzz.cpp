// Feeds arbitrary bytes as the broadcast-trigger store through its reader and every change planned on
// it; each result must read back as written. Nothing touches a file.
#include "msghub/stores/broadcast_triggers.h"
#include "store_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz_input in = read_fuzz_input(data, size);
    const int position = in.choice % 8;
    const bool remove = in.choice & 8;
    const size_t n = in.records.size();
    check_change(plan_add_broadcast_trigger(in.records, "Fire", "enc=0^|^2^|^Fire^|^t^|^G]|[^|^NO^|^[null]]|[^|^"), n,
                 1);
    check_change(plan_edit_broadcast_trigger(in.records, position, "fire", "enc=0^|^2^|^fire^|^t^|^"), n, 0);
    check_change(plan_delete_record(in.records, position), n, 0);
    check_store_round_trip(rewrite_trigger_senders(in.records, "Anna]|[5]|[", "Bob]|[6]|[", remove));
    check_store_round_trip(rewrite_trigger_groups(in.records, "G", "H", remove));
    return 0;
}
