// Owns triggers_group_changed (see group_follow.h).
#include "msghub/stores/group_follow.h"

#include "msghub/stores/broadcast_triggers.h"
#include "msghub/stores/preconf_messages.h"

void triggers_group_changed(const std::string& old_name, const std::string& new_name, bool remove)
{
    // Each store is changed on its own: one that cannot be read does not stop the other.
    replace_in_trigger_groups(old_name, new_name, remove);
    replace_in_preconf_groups(old_name, new_name, remove);
}
