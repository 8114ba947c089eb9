// Owns the fixture of the front-end command tests: a book, the stores and a job store in a temporary
// root, the server's senders replaced by recorders, and `run` that sends one command through `parse`.
// May call: msghub/face, msghub/book, msghub/stores, msghub/jobs, tests/support/temp_root, GoogleTest.
#pragma once

#include "msghub/book/address_book.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/face/frontend_contacts.h"
#include "msghub/face/frontend_parser.h"
#include "msghub/jobs/job_store.h"
#include "msghub/stores/group_follow.h"
#include "msghub/stores/store_frame.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class frontend_test : public ::testing::Test {
  protected:
    void SetUp() override
    {
        book.on_group_changed = triggers_group_changed;
        // The device ships every store, empty at first.
        for (const char* path : {"/var/config/trigger_broadcast", "/var/config/trigger_ctrl", "/var/config/preconf_sms",
                                 "/var/config/authenticate_list"})
            root.write_file(path, "");
        state.links.book = &book;
        state.links.max_digits = &max_digits;
        state.links.httpclient_monitored = &monitored;
        state.links.httpclient_pid = &agent_pid;
        state.links.send_to_mlink = [this](const std::string& command, int modem) {
            mlink_commands.emplace_back(command, modem);
            return std::string("SUCCESS");
        };
        state.links.send_to_inbox_logger = [this](int kind, int value) {
            inbox_notices.emplace_back(kind, value);
            return 1;
        };
        state.links.is_own_httpclient = [this](pid_t pid) { return pid > 0 && pid == agent_pid; };
    }

    std::string run(const std::string& command) { return parse(state, command); }

    // Adds contacts by name and number (name mode unless the book was switched).
    void add(const std::vector<std::pair<std::string, std::string>>& contacts)
    {
        for (const auto& [name, number] : contacts)
            ASSERT_NE(ab_insert(book, name, number, "d"), nullptr) << name;
    }
    // Every contact as "name|number" in walk order, and every group with its members.
    std::vector<std::string> contacts() const
    {
        std::vector<std::string> out;
        ab_walk(book, [&](const ab_contact& c) {
            out.push_back(ab_contact_name(book, c) + "|" + ab_contact_number(book, c));
            return true;
        });
        return out;
    }
    std::map<std::string, std::vector<std::string>> groups() const
    {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& g : book.groups) {
            auto& members = out[g->name];
            for (const ab_contact* c : g->members)
                members.push_back(ab_contact_name(book, *c) + "|" + ab_contact_number(book, *c));
        }
        return out;
    }
    std::string response() const { return root.read_file("/var/run/RESPONSE_FILE"); }
    // The records of a store as field lists.
    std::vector<std::vector<std::string>> store(const std::string& path) const
    {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : parse_store_records(root.read_file(path)))
            out.push_back(r.fields);
        return out;
    }
    void write_store(const std::string& path, const std::vector<std::vector<std::string>>& records) const
    {
        std::vector<std::string> texts;
        for (const auto& r : records)
            texts.push_back(record_text(r));
        root.write_file(path, frame_records(texts));
    }

    temp_root root{0.001};
    address_book book;
    int max_digits = 0;
    int monitored = 0;
    pid_t agent_pid = 0;
    std::vector<std::pair<std::string, int>> mlink_commands;
    std::vector<std::pair<int, int>> inbox_notices;
    frontend_state state;
};
