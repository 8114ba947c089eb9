// Feeds arbitrary bytes as the authorised-sender store through its reader and the changes planned on
// it; each result must read back as written and stay within 20 records when it grew. Nothing touches
// a file.
#include "msghub/stores/auth_senders.h"
#include "store_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz_input in = read_fuzz_input(data, size);
    const size_t n = in.records.size();
    const store_change added = plan_add_auth_sender(in.records, "bob", (in.choice & 1) ? "123" : "0123");
    check_change(added, n, 1);
    if (added.write && added.texts.size() > auth_sender_max) __builtin_trap();
    check_change(plan_delete_auth_sender(in.records, "BOB", "123"), n, 0);
    return 0;
}
