// Owns the authorised-sender store (see auth_senders.h).
#include "msghub/stores/auth_senders.h"

#include "common/wire/meeting_points.h"

namespace {

// Adds and deletes authorised senders by handing a plan to change_store, which supplies the
// records; the plans touch no file and return the result, whether to write, and the texts to keep.
// Adding relies on the records being in sort order already, since it only looks for the first one
// that belongs later. Fields are read through a helper that gives an empty view for a missing
// field, so short records can be compared too; the view is valid only as long as its record.
std::string_view field(const store_record& r, size_t index)
{
    return r.fields.size() > index ? std::string_view(r.fields[index]) : std::string_view();
}

// True when the record belongs after the new sender.
bool sorts_after(const store_record& r, const std::string& name, const std::string& number)
{
    int by_name = compare_ignore_case(field(r, as_name), name);
    // Numbers are compared as text, so for one name "10" comes before "9".
    return by_name > 0 || (by_name == 0 && field(r, as_number) > std::string_view(number));
}

bool same_sender(const store_record& r, const std::string& name, const std::string& number)
{
    return equals_ignore_case(field(r, as_name), name) && field(r, as_number) == number;
}

} // namespace

std::string auth_list_store_path()
{
    return authenticate_list_file_path;
}

store_change plan_add_auth_sender(const std::vector<store_record>& records, const std::string& name,
                                  const std::string& number)
{
    if (!fits_one_element(name) || !fits_one_element(number)) return {"ERROR", false, {}};
    const std::string record = record_text({name, number});
    store_change change{"SUCCESS", true, {}};
    bool inserted = false;
    for (const auto& r : records) {
        if (same_sender(r, name, number)) return {"Authenticate user already exists.", false, {}};
        // The flag keeps the new record from going in again before each later one. The loop still
        // runs on, because a duplicate may stand further down.
        if (!inserted && sorts_after(r, name, number)) {
            change.texts.push_back(record);
            inserted = true;
        }
        change.texts.push_back(r.text);
    }
    if (!inserted) change.texts.push_back(record);
    // Counted with the new sender included: 19 stored make 20 and pass, 20 make 21 and are
    // refused. A duplicate in a full store is reported as existing, since the loop returns first.
    if (change.texts.size() > auth_sender_max) return {"ERROR:Authenticate users exceeded max limit 20.", false, {}};
    return change;
}

store_change plan_delete_auth_sender(const std::vector<store_record>& records, const std::string& name,
                                     const std::string& number)
{
    store_change change{"ERROR", false, {}};
    for (const auto& r : records) {
        if (same_sender(r, name, number)) {
            change.result = "SUCCESS";
            change.write = true;
            continue;
        }
        change.texts.push_back(r.text);
    }
    // With no match the plan is a refusal, and it carries no texts.
    if (!change.write) change.texts.clear();
    return change;
}

std::string add_auth_sender(const std::string& name, const std::string& number)
{
    return change_store(auth_list_store_path(), [&](const std::vector<store_record>& records) {
        return plan_add_auth_sender(records, name, number);
    });
}

std::string delete_auth_sender(const std::string& name, const std::string& number)
{
    return change_store(auth_list_store_path(), [&](const std::vector<store_record>& records) {
        return plan_delete_auth_sender(records, name, number);
    });
}
