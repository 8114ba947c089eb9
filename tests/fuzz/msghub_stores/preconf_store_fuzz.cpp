// Feeds arbitrary bytes as the preconfigured-message store through its reader and every change
// planned on it; each result must read back as written. Nothing touches a file.
#include "msghub/stores/preconf_messages.h"
#include "store_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz_input in = read_fuzz_input(data, size);
    const int position = in.choice % 8;
    const bool remove = in.choice & 8;
    const size_t n = in.records.size();
    check_change(plan_append_preconf_sms(in.records, "enc=0", "Meet", "G]|["), n, 1);
    check_change(plan_edit_preconf_sms(in.records, position, "enc=0", "meet", "[null]]|["), n, 0);
    check_change(plan_delete_record(in.records, position), n, 0);
    check_store_round_trip(rewrite_preconf_groups(in.records, "G", "H", remove));
    return 0;
}
