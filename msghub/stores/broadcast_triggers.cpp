// Owns the broadcast-trigger store (see broadcast_triggers.h).
#include "msghub/stores/broadcast_triggers.h"

#include "common/wire/meeting_points.h"

#include <cstdio>

namespace {

// Adds, edits and deletes broadcast triggers and carries changes of sender pairs and group names
// into them. Each change goes through change_store, which supplies the records to a plan or
// rewrite that touches no file. Add and edit take a whole record text from the caller and refuse a
// keyword another trigger has, without regard to case. The two rewrites go over all the triggers
// and produce a full new set of texts.
const char* const already_exists = "ERROR:Broadcast Trigger Already Exists.";
const char* const limit_reached = "ERROR:Broadcast Triggers exceeded max limit 100.";

// Add and edit skip records without a keyword: they are neither counted nor written back.
bool has_keyword(const store_record& r)
{
    return r.fields.size() > bt_keyword;
}

// The new record's text, or "" when it carries no keyword: such a record would be dropped by the next
// change of the store, so it is refused rather than stored for a moment.
std::string new_record_text(const std::string& record)
{
    // The caller's text comes without the leading delimiter. It is put in front before splitting,
    // so the check sees the same text that will be stored.
    std::string text = std::string(field_delimiter) + record;
    return record_fields(text).size() > bt_keyword ? text : "";
}

// The authorised-sender list of a trigger after the pair change, and whether any pair is left.
struct sender_list {
    std::string field;
    bool any = false;
};

// The list holds names and numbers in turn. Each pair is rebuilt with a delimiter after both
// parts, so old_pair and new_pair must have that form as well; the comparison is exact, case
// included. Every matching pair is replaced or removed.
sender_list renamed_senders(const std::vector<std::string>& fields, const std::string& old_pair,
                            const std::string& new_pair, bool remove)
{
    sender_list out;
    // A missing field and the empty-list mark both mean no senders, so the mark is not split as if
    // it were a name.
    if (fields.size() <= bt_senders || fields[bt_senders] == empty_list) return out;
    const std::vector<std::string> elements = split_list(fields[bt_senders]);
    for (size_t i = 0; i < elements.size(); i += 2) {
        std::string pair = elements[i] + std::string(list_delimiter);
        // An odd last element has no number. It gets one delimiter only, and so cannot equal a
        // complete pair.
        if (i + 1 < elements.size()) pair += elements[i + 1] + std::string(list_delimiter);
        if (pair == old_pair) {
            if (remove) continue;
            pair = new_pair;
        }
        out.field += pair; // a name without its number is kept as it stands
        out.any = true;
    }
    return out;
}

} // namespace

std::string broadcast_trigger_store_path()
{
    return broadcast_triggers_file_path;
}

store_change plan_add_broadcast_trigger(const std::vector<store_record>& records, const std::string& keyword,
                                        const std::string& record)
{
    store_change change{"SUCCESS", true, {}};
    for (const auto& r : records) {
        if (!has_keyword(r)) continue;
        if (equals_ignore_case(r.fields[bt_keyword], keyword)) return {already_exists, false, {}};
        change.texts.push_back(r.text);
    }
    // Only records with a keyword count here: 99 leave room for the hundredth, 100 are refused.
    // The duplicate check comes first, so a repeated keyword in a full store is reported as
    // existing.
    if (change.texts.size() >= broadcast_trigger_max) return {limit_reached, false, {}};
    std::string text = new_record_text(record);
    if (text.empty()) return {"ERROR", false, {}};
    change.texts.push_back(text);
    return change;
}

store_change plan_edit_broadcast_trigger(const std::vector<store_record>& records, int position,
                                         const std::string& keyword, const std::string& record)
{
    std::string text = new_record_text(record);
    if (text.empty()) return {"ERROR", false, {}};
    store_change change{"ERROR", false, {}};
    long counted = 0;
    for (const auto& r : records) {
        if (!has_keyword(r)) continue;
        // Positions start at 1 and skip records without a keyword: if the second of three has
        // none, position 2 means the third. The replaced record is not compared, so a trigger may
        // keep its keyword, but a conflict after it still refuses the edit.
        if (++counted == position) {
            change.texts.push_back(text);
            change.result = "SUCCESS";
            change.write = true;
            continue;
        }
        if (equals_ignore_case(r.fields[bt_keyword], keyword)) return {already_exists, false, {}};
        change.texts.push_back(r.text);
    }
    // A position that is not there changed nothing, and says so.
    if (!change.write) change.texts.clear();
    return change;
}

std::vector<std::string> rewrite_trigger_senders(const std::vector<store_record>& records, const std::string& old_pair,
                                                 const std::string& new_pair, bool remove)
{
    std::vector<std::string> texts;
    for (const auto& r : records) {
        // Records that end before the authentication flag are dropped from the store by this
        // rewrite, and by the one for groups.
        if (r.fields.size() <= bt_auth_flag) continue;
        sender_list senders = renamed_senders(r.fields, old_pair, new_pair, remove);
        // The record is put together again from the fields up to the flag, the new sender list,
        // and whatever followed the old list.
        std::vector<std::string> fields(r.fields.begin(), r.fields.begin() + bt_auth_flag + 1);
        // A trigger with senders left must ask for authentication. When the last one is removed
        // the flag stays as it was.
        if (senders.any) fields[bt_auth_flag] = "YES";
        // A record that had no sender field gets one here, holding the empty-list mark.
        fields.push_back(senders.any ? senders.field : std::string(empty_list));
        if (r.fields.size() > bt_senders)
            fields.insert(fields.end(), r.fields.begin() + bt_senders + 1, r.fields.end());
        texts.push_back(record_text(fields));
    }
    return texts;
}

std::vector<std::string> rewrite_trigger_groups(const std::vector<store_record>& records, const std::string& old_name,
                                                const std::string& new_name, bool remove)
{
    std::vector<std::string> texts;
    for (const auto& r : records) {
        if (r.fields.size() <= bt_auth_flag) continue;
        std::vector<std::string> groups = split_list(r.fields[bt_groups]);
        // A trigger whose groups did not change keeps its stored text as it is, without being
        // split and joined again.
        if (!rename_in_list(groups, old_name, new_name, remove)) {
            texts.push_back(r.text);
            continue;
        }
        std::vector<std::string> fields = r.fields;
        fields[bt_groups] = join_list(groups);
        texts.push_back(record_text(fields));
    }
    return texts;
}

std::string add_broadcast_trigger(const std::string& keyword, const std::string& record, int /*encoding*/)
{
    return change_store(broadcast_trigger_store_path(), [&](const std::vector<store_record>& records) {
        return plan_add_broadcast_trigger(records, keyword, record);
    });
}

std::string edit_broadcast_trigger(int position, const std::string& keyword, const std::string& record,
                                   int /*encoding*/)
{
    std::string result = change_store(broadcast_trigger_store_path(), [&](const std::vector<store_record>& records) {
        return plan_edit_broadcast_trigger(records, position, keyword, record);
    });
    if (result == "SUCCESS") std::fputs("success\n", stderr);
    return result;
}

std::string delete_broadcast_trigger(int position)
{
    return change_store(broadcast_trigger_store_path(), [&](const std::vector<store_record>& records) {
        return plan_delete_record(records, position);
    });
}

int replace_in_trigger_senders(const std::string& old_pair, const std::string& new_pair, bool remove)
{
    // A pair contains list delimiters by design, so it is only checked to stay one field; a group
    // name must stay one list element. A removal does not use the new value.
    if (!remove && !fits_one_field(new_pair)) return -1;
    std::string result = change_store(broadcast_trigger_store_path(), [&](const std::vector<store_record>& records) {
        // Reports success even when no trigger held the pair; only a failed store change gives -1.
        return store_change{"SUCCESS", true, rewrite_trigger_senders(records, old_pair, new_pair, remove)};
    });
    return result == "SUCCESS" ? 1 : -1;
}

// Success is 0 here but 1 in replace_in_trigger_senders, so the two results cannot be tested
// alike.
int replace_in_trigger_groups(const std::string& old_name, const std::string& new_name, bool remove)
{
    if (!remove && !fits_one_element(new_name)) return -1;
    std::string result = change_store(broadcast_trigger_store_path(), [&](const std::vector<store_record>& records) {
        return store_change{"SUCCESS", true, rewrite_trigger_groups(records, old_name, new_name, remove)};
    });
    return result == "SUCCESS" ? 0 : -1;
}
