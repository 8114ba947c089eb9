// Owns triggers_group_changed: broadcast triggers and preconfigured messages follow a group of the
// address book to its new name, or forget it when it is deleted.
// May call: msghub/stores/broadcast_triggers, msghub/stores/preconf_messages.
#pragma once

#include <string>

// The address book calls this through a hook the server installs (the book does not know the stores):
// replace_in_trigger_groups, then replace_in_preconf_groups, with the same arguments. `new_name` is
// not used when `remove` is set.
void triggers_group_changed(const std::string& old_name, const std::string& new_name, bool remove);
