// Configuration helpers: the two line syntaxes, cut values, and replacing values through a rename.
#include "common/conf.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// A file content, the key looked up, the result expected and the value found.
struct lookup_case {
    const char* content;
    const char* key;
    // The codes depend on the function under test: get_conf_value gives 1 or -1, read_config_entry
    // gives 0 or -3.
    int result;
    // Compared only when the key is found; for a miss it is just a filler.
    const char* value;
};

TEST(ConfAssignment, FindsTheKeyFollowedDirectlyByEquals)
{
    // The key must begin the line and "=" must follow at once, so a leading space, a space before
    // "=" or a longer key all miss. The first match wins and the value runs to the line end,
    // further "=" included. An empty value still counts as found.
    const lookup_case cases[] = {
        {"log_level_max=9\nlog_level=4\n", "log_level", 1, "4"},
        {" log_level=4\n", "log_level", -1, ""},
        {"log_level = 4\n", "log_level", -1, ""},
        {"log_level=4\nlog_level=5\n", "log_level", 1, "4"},
        {"log_level=\n", "log_level", 1, ""},
        {"pdu-status=enable", "pdu-status", 1, "enable"},
        {"a=b=c\n", "a", 1, "b=c"},
        {"", "a", -1, ""},
    };
    for (const auto& c : cases) {
        temp_root root;
        root.write_file("/var/config/general_conf", c.content);
        std::string value;
        EXPECT_EQ(get_conf_value("/var/config/general_conf", c.key, value, 100), c.result) << c.content;
        if (c.result == 1) {
            EXPECT_EQ(value, c.value) << c.content;
        }
        // read_conf_value reports a miss as 0 where get_conf_value gives -1, so its result can be
        // tested as true or false.
        int read_result = c.result == 1 ? 1 : 0;
        EXPECT_EQ(read_conf_value("/var/config/general_conf", c.key, value, 100), read_result) << c.content;
    }
}

TEST(ConfAssignment, MissingFileAndCutValue)
{
    temp_root root;
    // A recognisable start value shows that a failed read leaves the caller's string alone, so a
    // default set beforehand survives.
    std::string value = "untouched";
    EXPECT_EQ(get_conf_value("/var/config/none", "k", value, 10), -1);
    EXPECT_EQ(read_conf_value("/var/config/none", "k", value, 10), 0);
    EXPECT_EQ(value, "untouched");
    root.write_file("/var/config/f", "k=0123456789abcdef\n");
    // The size counts a terminator, so 5 leaves room for four characters. The cut value is still
    // reported as found, and the caller cannot tell from the result.
    EXPECT_EQ(get_conf_value("/var/config/f", "k", value, 5), 1);
    EXPECT_EQ(value, "0123");
}

TEST(ConfAssignment, LongLinesAreReadInPieces)
{
    temp_root root;
    // The 300-character line is read as a 254-character piece and the rest; the rest starts with k=.
    std::string line = std::string(254, 'x') + "k=tail\n";
    // The length matters: with 253 x's the first piece would end in "k" and the rest would start
    // with "=tail", and the key would not be found.
    root.write_file("/var/config/f", line);
    std::string value;
    EXPECT_EQ(get_conf_value("/var/config/f", "k", value, 100), 1);
    EXPECT_EQ(value, "tail");
}

TEST(ConfWrite, CreatesReplacesEveryOccurrenceAndKeepsTheRest)
{
    temp_root root;
    // A missing file is created as long as its directory exists.
    EXPECT_EQ(write_conf_value("/var/config/api.conf", "last-done", "7"), 1);
    EXPECT_EQ(root.read_file("/var/config/api.conf"), "last-done=7\n");

    // Both last-done lines must change in place, while last-done-x stays because its key goes on
    // after the name. A key that is not there yet is added at the end.
    root.write_file("/var/config/api.conf", "a=1\nlast-done=2\nb=3\nlast-done=4\nlast-done-x=5\n");
    chmod(root.path("/var/config/api.conf").c_str(), 0644);
    EXPECT_EQ(write_conf_value("/var/config/api.conf", "last-done", "9"), 1);
    EXPECT_EQ(root.read_file("/var/config/api.conf"), "a=1\nlast-done=9\nb=3\nlast-done=9\nlast-done-x=5\n");

    EXPECT_EQ(write_conf_value("/var/config/api.conf", "new", "x"), 1);
    EXPECT_EQ(root.read_file("/var/config/api.conf"), "a=1\nlast-done=9\nb=3\nlast-done=9\nlast-done-x=5\nnew=x\n");

    // A last line without its line end keeps its own line.
    root.write_file("/var/config/tail.conf", "a=1");
    // Without an added line end the two entries would run together as "a=1b=2", and b could no
    // longer be found.
    EXPECT_EQ(write_conf_value("/var/config/tail.conf", "b", "2"), 1);
    EXPECT_EQ(root.read_file("/var/config/tail.conf"), "a=1\nb=2\n");
    // The count of files below expects api.conf alone.
    std::filesystem::remove(root.path("/var/config/tail.conf"));

    // Other programs read the file: its permissions survive the replacement, and no temporary is left.
    struct stat st;
    ASSERT_EQ(stat(root.path("/var/config/api.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(root.path("/var/config")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(ConfWrite, FailedReplacementIsReportedAndLeavesNoTemporary)
{
    temp_root root;
    // A directory where the file should be: it opens for reading but cannot be replaced.
    std::filesystem::create_directories(root.path("/var/config/api.conf"));
    EXPECT_EQ(write_conf_value("/var/config/api.conf", "k", "v"), 0);
    int entries = 0;
    // Entries of every kind are counted here, since api.conf is itself a directory. One entry
    // means that only it is left.
    for (auto& e : std::filesystem::directory_iterator(root.path("/var/config"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // A directory that does not exist: the file cannot be created.
    EXPECT_EQ(write_conf_value("/var/none/api.conf", "k", "v"), 0);
}

TEST(ConfEntry, SplitsAtTheFirstSpaceOrEquals)
{
    // Spaces and "=" before the key are skipped, and one separator ends it. What follows is kept
    // as it is, so "sim_number = +1" would give "= +1", and spaces inside a value stay. Unlike in
    // get_conf_value, a key with an empty value counts as not found and the search goes on, which
    // is why the second smsCount line gives 5.
    const lookup_case cases[] = {
        {"smsCount=17\n", "smsCount", 0, "17"},
        {"sim_number +15551234567\n", "sim_number", 0, "+15551234567"},
        {"sim_number = +15551234567\n", "sim_number", 0, "= +15551234567"},
        {"  ==sim_number=+1\n", "sim_number", 0, "+1"},
        {"smsCount=\n", "smsCount", -3, ""},
        {"smsCount=\nsmsCount=5\n", "smsCount", 0, "5"},
        {"smsCountX=3\n", "smsCount", -3, ""},
        {"sim_status=Disabled - No SIM\n", "sim_status", 0, "Disabled - No SIM"},
        {"smsCount", "smsCount", -3, ""},
    };
    for (const auto& c : cases) {
        temp_root root;
        root.write_file("/var/run/sms_stats_modem0", c.content);
        std::string value;
        EXPECT_EQ(read_config_entry("/var/run/sms_stats_modem0", c.key, value, 128), c.result) << c.content;
        if (c.result == 0) {
            EXPECT_EQ(value, c.value) << c.content;
        }
    }
}

TEST(ConfEntry, ArgumentErrorsMissingFileAndCut)
{
    temp_root root;
    std::string value;
    // The file does not exist yet, so -1 instead of -2 shows that the arguments are checked before
    // the file is opened. A size of zero is refused too, as it leaves no room even for a
    // terminator.
    EXPECT_EQ(read_config_entry("", "k", value, 10), -1);
    EXPECT_EQ(read_config_entry("/var/run/x", "", value, 10), -1);
    EXPECT_EQ(read_config_entry("/var/run/x", "k", value, 0), -1);
    EXPECT_EQ(read_config_entry("/var/run/x", "k", value, 10), -2);
    root.write_file("/var/run/x", "k=abcdef\n");
    // Size 4 keeps three characters, and the cut is reported as plain success.
    EXPECT_EQ(read_config_entry("/var/run/x", "k", value, 4), 0);
    EXPECT_EQ(value, "abc");
}

} // namespace
