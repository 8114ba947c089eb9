// Owns the action-trigger store (see action_triggers.h).
#include "msghub/stores/action_triggers.h"

#include "common/wire/meeting_points.h"

#include <array>
#include <utility>

namespace {

// Changes the encoding, keyword and authentication of an action trigger that is already stored.
// The front end's description is first turned into the stored action word, so both forms find the
// same record. change_store supplies the records to a plan, which touches no file itself and
// returns the result, whether to write, and the new record texts.
const std::array<std::pair<const char*, const char*>, 5> descriptions = {{
    {"Add Number to Address Book", "ADDENTRY"},
    {"Create new Group or Add Number to Group", "ADDGROUP"},
    {"Add New Preconfigured SMS", "ADDPRECONFSMS"},
    {"Delete Number from Address Book", "DELENTRY"},
    {"Delete a Group", "DELGROUP"},
}};

} // namespace

std::string action_trigger_store_path()
{
    return action_triggers_file_path;
}

std::string action_word_for(const std::string& action)
{
    for (const auto& [description, word] : descriptions)
        if (action == description) return word;
    return action;
}

store_change plan_edit_action_trigger(const std::vector<store_record>& records, const std::string& encoding_field,
                                      const std::string& action, const std::string& keyword,
                                      const std::string& auth_field)
{
    const std::string word = action_word_for(action);
    if (!fits_one_field(encoding_field) || !fits_one_field(keyword) || !fits_one_field(auth_field))
        return {"ERROR", false, {}};
    // An action that has no record edits nothing, which is not a success.
    store_change change{"ERROR", false, {}};
    // Checks and rebuilds in one pass: a keyword conflict found after the matching record still
    // returns without writing, and the texts gathered so far are dropped.
    for (const auto& r : records) {
        if (r.fields.size() <= at_action) continue;
        // The action's own record may hold the same keyword, so its authentication can be changed
        // alone. Giving "DELGROUP" a keyword that "ADDENTRY" holds is refused; keywords are
        // compared exactly, case included.
        if (r.fields[at_keyword] == keyword && r.fields[at_action] != word)
            return {"ERROR:Action Trigger already exists.", false, {}};
        if (r.fields[at_action] == word) {
            change.texts.push_back(record_text({encoding_field, keyword, word, auth_field}));
            change.result = "SUCCESS";
            change.write = true;
        } else {
            change.texts.push_back(r.text);
        }
    }
    if (!change.write) change.texts.clear();
    return change;
}

std::string edit_action_trigger(const std::string& encoding_field, const std::string& action,
                                const std::string& keyword, const std::string& auth_field)
{
    return change_store(action_trigger_store_path(), [&](const std::vector<store_record>& records) {
        return plan_edit_action_trigger(records, encoding_field, action, keyword, auth_field);
    });
}
