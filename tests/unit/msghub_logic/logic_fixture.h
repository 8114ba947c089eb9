// Owns what the message-processing tests share: an instance root with the four trigger stores, a
// book and a job store lent to the processor, action buffers as the modem daemon and the API build
// them, and a date program that records its argument.
// May call: msghub/logic, msghub/book, msghub/stores, tests/unit/msghub_stores/store_files.h,
// tests/support/temp_root.
#pragma once

#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/logic/message_processor.h"
#include "unit/msghub_stores/store_files.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

inline const std::string action_store = "/var/config/trigger_ctrl";
inline const std::string broadcast_store = "/var/config/trigger_broadcast";
inline const std::string auth_store = "/var/config/authenticate_list";
inline const std::string preconf_store = "/var/config/preconf_sms";

// One action trigger per action word: AE, AG, AP, DE, DG ("YES" when `auth`).
inline std::vector<field_list> action_triggers(const std::string& auth = "NO")
{
    return {{"enc=0", "AE", "ADDENTRY", auth},
            {"enc=0", "AG", "ADDGROUP", auth},
            {"enc=0", "AP", "ADDPRECONFSMS", auth},
            {"enc=0", "DE", "DELENTRY", auth},
            {"enc=0", "DG", "DELGROUP", auth}};
}

inline field_list trigger_record(const std::string& keyword, const std::string& groups, const std::string& flag,
                                    const std::string& pairs = "[null]]|[", const std::string& enc = "enc=0")
{
    return {enc, "3", keyword, "alarm in hall " + keyword, groups, flag, pairs};
}

// An action buffer from the modem daemon: modem digit, encoding digit, sender at 2, text at 52.
inline std::string mlink_buffer(const std::string& sender, const std::string& text, char encoding = '0')
{
    std::string b(processor_buffer_size, '\0');
    b[0] = '0';
    b[1] = encoding;
    b.replace(2, std::min(sender.size(), sender_room), sender.substr(0, sender_room));
    b.replace(52, std::min(text.size(), b.size() - 52), text.substr(0, b.size() - 52));
    return b;
}

// An action buffer of an API trigger request: encoding digit, category digit, text at 51.
inline std::string api_buffer(char category, const std::string& text)
{
    std::string b(processor_buffer_size, '\0');
    b[0] = '0';
    b[1] = category;
    b.replace(51, std::min(text.size(), b.size() - 51), text.substr(0, b.size() - 51));
    return b;
}

struct logic_fixture {
    temp_root root{0.01};
    address_book book;
    jobs_state jobs;
    int clock_set = 0;
    std::vector<std::string> sql_records;
    processor_env env{book, jobs, {}, false, clock_set, "21/03/05", "14:07:09", 0};

    logic_fixture()
    {
        env.peers.to_sql_logger = [this](const std::string& path) {
            sql_records.push_back(path);
            return 1;
        };
        write_store(root, action_store, action_triggers());
        write_store(root, broadcast_store, {});
        write_store(root, auth_store, {});
        write_store(root, preconf_store, {});
        root.write_file("/var/config/mdm0_initstrings", "initstring1=ATZ\nsim_number +49 171 000111\n");
        // The date program of the root records its argument instead of setting the clock.
        root.write_file("/bin/date", "#!/bin/sh\necho \"$1\" >> \"" + root.path("/var/run/date_args") + "\"\n");
        chmod(root.path("/bin/date").c_str(), 0755);
        processing() = message_processing{};
    }

    int run(const std::string& buffer, int origin = origin_mlink) { return message_processor(buffer, origin, env); }
    int from(const std::string& sender, const std::string& text) { return run(mlink_buffer(sender, text)); }

    void add_contact(const std::string& name, const std::string& number)
    {
        if (book.ab_key_mode == ab_name_mode)
            ab_insert(book, name, number, "");
        else
            ab_insert(book, number, name, "");
    }
    // "name=number" of every contact in walk order.
    std::vector<std::string> contacts() const
    {
        std::vector<std::string> out;
        ab_walk(book, [&](const ab_contact& c) {
            out.push_back(ab_contact_name(book, c) + "=" + ab_contact_number(book, c));
            return true;
        });
        return out;
    }
    // The two counters of /var/run/trig_stat (broadcasts, actions); zeros when it is missing.
    std::pair<uint32_t, uint32_t> trig_stat() const
    {
        std::string bytes = root.read_file("/var/run/trig_stat");
        uint32_t c[2] = {0, 0};
        std::memcpy(c, bytes.data(), std::min(bytes.size(), sizeof c));
        return {c[0], c[1]};
    }
};
