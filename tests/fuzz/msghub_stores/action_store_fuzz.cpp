// Feeds arbitrary bytes as the action-trigger store through its reader and the edit planned on it;
// the result must read back as written. Nothing touches a file.
#include "msghub/stores/action_triggers.h"
#include "store_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz_input in = read_fuzz_input(data, size);
    const char* const actions[] = {"Delete a Group", "ADDENTRY", "DELENTRY", "unknown"};
    check_change(plan_edit_action_trigger(in.records, "enc=0", actions[in.choice % 4], "DG", "YES"), in.records.size(),
                 0);
    return 0;
}
