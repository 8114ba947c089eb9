// The request file's bytes, its name, and writing it into the instance's /tmp.
#include "tools/frontend_client/request_file.h"

#include "support/temp_root.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Checks the path from a send_order to the file handed to msghub: to_send_request turns the order
// into a request, request_text_bytes lays it out as text, and write_request_file stores those
// bytes under a name ending in id, modem and priority. check_send_request returns an empty string
// for an order it accepts and a non-empty one for a refusal. Orders start from to_numbers, which
// sets the text "hi" and leaves the other fields at their defaults.
send_order to_numbers(std::vector<std::string> numbers)
{
    send_order r;
    r.text = "hi";
    r.numbers = std::move(numbers);
    return r;
}

} // namespace

TEST(RequestFile, LaysOutEveryField)
{
    send_order names = to_numbers({});
    names.names = {"Ann Lee", "Bo"};
    send_order groups_and_all = to_numbers({"+1"});
    groups_and_all.groups = {"Family"};
    groups_and_all.all_contacts = true;
    send_order ucs2 = to_numbers({"5"});
    ucs2.enctype = 2;
    ucs2.text = "00e9";
    ucs2.user = "ops";
    // List lengths count bytes, including the separator after the last entry: "+123^|^456^|^" is 4
    // + 3 + 3 + 3 = 13. A name also has a 0 entry before it, so the two names take 23. With
    // all_contacts set, __ALL__ stands alone and Family is not written.
    const std::pair<send_order, std::string> cases[] = {
        {to_numbers({"+123", "456"}), "admin)|(0)|(2)|(hi)|(NUMBER:13:+123^|^456^|^)|(NAME:0:)|(GROUP:0:"},
        {names, "admin)|(0)|(2)|(hi)|(NUMBER:0:)|(NAME:23:0^|^Ann Lee^|^0^|^Bo^|^)|(GROUP:0:"},
        {groups_and_all, "admin)|(0)|(2)|(hi)|(NUMBER:5:+1^|^)|(NAME:0:)|(GROUP:7:__ALL__"},
        {ucs2, "ops)|(2)|(4)|(00e9)|(NUMBER:4:5^|^)|(NAME:0:)|(GROUP:0:"},
    };
    for (const auto& [request, bytes] : cases)
        EXPECT_EQ(request_text_bytes(to_send_request(request)), bytes);
}

TEST(RequestFile, RefusesWhatMsghubWouldMisread)
{
    send_order no_recipient = to_numbers({});
    send_order separator_in_text = to_numbers({"1"});
    separator_in_text.text = "a)|(b";
    send_order separator_in_name = to_numbers({});
    separator_in_name.names = {"a^|^b"};
    send_order reserved_group = to_numbers({});
    reserved_group.groups = {"__GALL__"};
    send_order too_large = to_numbers({"1"});
    too_large.text = std::string(5100, 'x');
    send_order long_user = to_numbers({"1"});
    long_user.user = std::string(50, 'u');
    for (const auto& bad : {no_recipient, separator_in_text, separator_in_name, reserved_group,
                            to_numbers({std::string(51, '1')}), too_large, long_user})
        EXPECT_NE(check_send_request(bad), "") << request_text_bytes(to_send_request(bad)).substr(0, 60);
    send_order largest = to_numbers({"1"});
    largest.text = std::string(request_file_max, 'x');
    // The text starts as long as the whole file may be, so the other fields push it over the
    // limit. A pop that also shortens the decimal text length removes two bytes, hence the check
    // that the size lands exactly on the maximum.
    while (request_text_bytes(to_send_request(largest)).size() > request_file_max)
        largest.text.pop_back();
    EXPECT_EQ(request_text_bytes(to_send_request(largest)).size(), request_file_max);
    EXPECT_EQ(check_send_request(largest), "");
}

TEST(RequestFile, NamesCarryIdModemAndPriority)
{
    // Id 0 is left out together with its dash, so two numbers follow the stem instead of three.
    EXPECT_EQ(request_file_name("/tmp/smsctlAb12", 0, 0, 2), "/tmp/smsctlAb12-0-2");
    EXPECT_EQ(request_file_name("/tmp/smsctlAb12", 4294967295u, 0, 3), "/tmp/smsctlAb12-4294967295-0-3");
}

TEST(RequestFile, WritesUnderTheInstanceRootAndNamesTheDevicePath)
{
    temp_root root;
    send_order r = to_numbers({"+123"});
    written_request w = write_request_file(r, 77, 3);
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.device_path.rfind("/tmp/smsctl", 0), 0u) << w.device_path;
    std::string stem = w.device_path.substr(0, w.device_path.size() - std::string("-77-0-3").size());
    EXPECT_EQ(w.device_path, stem + "-77-0-3");
    // A dash in the stem would make the numbers after it ambiguous to split off.
    EXPECT_EQ(stem.find('-'), std::string::npos);
    EXPECT_EQ(root.read_file(w.device_path), request_text_bytes(to_send_request(r)));
    // Only the request itself is left behind.
    auto entries =
        std::distance(std::filesystem::directory_iterator(root.path("/tmp")), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1);
}
