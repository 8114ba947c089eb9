// Owns the preconfigured-message store (see preconf_messages.h).
#include "msghub/stores/preconf_messages.h"

#include "common/wire/meeting_points.h"

namespace {

// A plan hands this text back with `write` false, and change_store then returns it to the caller
// and leaves the file alone.
const char* const already_exists = "ERROR:Pre Configured message already exists.";
const char* const limit_reached = "ERROR:Pre Configured messages exceeded max limit 100.";

// True from two fields up. A shorter record has no text to compare and no number for
// plan_edit_preconf_sms, yet both plans carry it over and it counts towards the limit.
bool has_text(const store_record& r)
{
    return r.fields.size() > pc_text;
}

// The new record, or "" when a value would split into more fields: a text received by SMS may hold
// anything, and a stray "^|^" would shift the recipients of this message.
std::string new_record_text(const std::string& encoding_field, const std::string& text,
                            const std::string& recipients_field)
{
    // "" can only mean a refusal, since record_text gives at least the leading "^|^". All three
    // values are tested because a split in any of them moves the fields behind it.
    if (!fits_one_field(encoding_field) || !fits_one_field(text) || !fits_one_field(recipients_field)) return "";
    return record_text({encoding_field, text, recipients_field});
}

} // namespace

std::string preconf_sms_store_path()
{
    return preconf_sms_file_path;
}

store_change plan_append_preconf_sms(const std::vector<store_record>& records, const std::string& encoding_field,
                                     const std::string& text, const std::string& recipients_field)
{
    std::string record = new_record_text(encoding_field, text, recipients_field);
    if (record.empty()) return {"ERROR", false, {}};
    store_change change{"SUCCESS", true, {}};
    for (const auto& r : records) {
        // The whole store is searched before the limit is looked at, so a duplicate offered to a
        // full store is reported as a duplicate.
        if (has_text(r) && equals_ignore_case(r.fields[pc_text], text)) return {already_exists, false, {}};
        change.texts.push_back(r.text);
    }
    // Every record counts here, with or without a text: 99 stored records leave room for one more,
    // 100 do not.
    if (change.texts.size() >= preconf_sms_max) return {limit_reached, false, {}};
    change.texts.push_back(record);
    return change;
}

store_change plan_edit_preconf_sms(const std::vector<store_record>& records, int position,
                                   const std::string& encoding_field, const std::string& text,
                                   const std::string& recipients_field)
{
    std::string record = new_record_text(encoding_field, text, recipients_field);
    if (record.empty()) return {"ERROR", false, {}};
    store_change change{"ERROR", false, {}};
    long counted = 0;
    for (const auto& r : records) {
        // `counted` goes up only when has_text holds, so with a short record between two messages,
        // position 2 is the third record. Position 0 or a negative one matches nothing, as the
        // first count is 1.
        if (has_text(r) && ++counted == position) {
            change.texts.push_back(record);
            change.result = "SUCCESS";
            change.write = true;
            // Skipping the comparison below lets a message keep its own text, for instance when
            // only its recipients or the case of its letters change.
            continue;
        }
        // Records on both sides of the edited one are compared, and a match throws away a
        // replacement already placed in `change`. It also wins over the "ERROR" of a position that
        // does not exist.
        if (has_text(r) && equals_ignore_case(r.fields[pc_text], text)) return {already_exists, false, {}};
        change.texts.push_back(r.text);
    }
    if (!change.write) change.texts.clear();
    return change;
}

std::vector<std::string> rewrite_preconf_groups(const std::vector<store_record>& records, const std::string& old_name,
                                                const std::string& new_name, bool remove)
{
    std::vector<std::string> texts;
    for (const auto& r : records) {
        if (r.fields.size() <= pc_groups) continue;
        const std::string& field = r.fields[pc_groups];
        // split_list turns "[null]]|[" into an element "[null]", which a group of that name would
        // match; hence the raw field is tested before any renaming.
        std::vector<std::string> groups = split_list(field);
        // "[null]]|[" and recipients that are no list at all are kept: dropping the message for a
        // change of some group would lose it.
        if (field == empty_list || !rename_in_list(groups, old_name, new_name, remove)) {
            // The original text is used, not `groups`, whose strings rename_in_list has moved
            // about even when it reports no change.
            texts.push_back(r.text);
            continue;
        }
        std::vector<std::string> fields = r.fields;
        // Removing A from "A]|[B]|[" leaves "B]|[". Removing the only element would make join_list
        // return "", so the marker for an empty list is stored instead.
        fields[pc_groups] = groups.empty() ? std::string(empty_list) : join_list(groups);
        texts.push_back(record_text(fields));
    }
    return texts;
}

std::string append_preconf_sms(const std::string& encoding_field, const std::string& text,
                               const std::string& recipients_field)
{
    // Capturing by reference is sound because change_store runs the plan before it returns.
    return change_store(preconf_sms_store_path(), [&](const std::vector<store_record>& records) {
        return plan_append_preconf_sms(records, encoding_field, text, recipients_field);
    });
}

std::string edit_preconf_sms(int position, const std::string& encoding_field, const std::string& text,
                             const std::string& recipients_field)
{
    return change_store(preconf_sms_store_path(), [&](const std::vector<store_record>& records) {
        return plan_edit_preconf_sms(records, position, encoding_field, text, recipients_field);
    });
}

std::string delete_preconf_sms(int position)
{
    // Positions here include records without a text, so they agree with those of edit_preconf_sms
    // only while no such record stands in front.
    return change_store(preconf_sms_store_path(), [&](const std::vector<store_record>& records) {
        return plan_delete_record(records, position);
    });
}

int replace_in_preconf_groups(const std::string& old_name, const std::string& new_name, bool remove)
{
    // A name holding "]|[" would be read back as two recipients. On removal the new name is never
    // stored, so it is not tested.
    if (!remove && !fits_one_element(new_name)) return -1;
    std::string result = change_store(preconf_sms_store_path(), [&](const std::vector<store_record>& records) {
        // `write` is set even when no list held the group, so each successful call rewrites the
        // file and sheds the records that are too short.
        return store_change{"SUCCESS", true, rewrite_preconf_groups(records, old_name, new_name, remove)};
    });
    return result == "SUCCESS" ? 0 : -1;
}
