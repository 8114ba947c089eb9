// Owns running the simulated modem in a test (start, control commands, outbox, stop) and a client of its serial line.
// May call: tests/support (temp_root, child_process), GoogleTest, POSIX sockets and terminal calls.
#pragma once

#include "support/child_process.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The modem profile the tests run against: SMSGW_TEST_MODEM_PROFILE ("wind", "generic", "quectel",
// "simcom"), "" for the simulator's default (wind). A driver started without "--profile" of its own
// passes it on, so the same tests run on every profile (tests/CMakeLists.txt registers them so).
std::string test_modem_profile();
// True for a profile that only `make soak` runs (quectel, simcom) while SMSGW_SOAK is not set (any
// value runs it: "long" as `make soak` does, "short" for the short form by hand): the test is then
// skipped.
bool test_profile_left_to_soak();

// The simulator inside one test's root. Paths (real ones, inside the root):
//   link     <root>/dev/ttyS0       (what mlink opens as its serial device with SMSGW_ROOT set)
//   control  <root>/modemsim.sock
//   outbox   <root>/outbox.jsonl
//   log      <root>/modemsim.log    (every chunk on the line, "RECV"/"SEND", and every control line "CTRL")
// The program inherits the root's environment (SMSGW_ROOT, SMSGW_TIME_SCALE, ...); its standard output
// and error go to <root>/modemsim.out.
class modemsim_driver {
  public:
    explicit modemsim_driver(const temp_root& root);
    ~modemsim_driver(); // stops the program if it still runs
    modemsim_driver(const modemsim_driver&) = delete;
    modemsim_driver& operator=(const modemsim_driver&) = delete;

    // Starts the program with the four paths above and any extra arguments (e.g. {"--own-number",
    // "+15550001111"}), then waits (real time) until the link and the control socket exist, i.e. until the
    // simulated modem has powered up. False when it did not come up within `seconds`.
    bool start(const std::vector<std::string>& extra_args = {}, double seconds = 30);
    // SIGTERM and wait; the exit code (0 after an orderly stop), none if it had not been started.
    std::optional<int> stop();
    bool running();

    const std::string& link_path() const { return link_; }
    const std::string& control_path() const { return control_; }
    const std::string& outbox_path() const { return outbox_; }
    const std::string& log_path() const { return log_; }

    // Sends one control command (without newline) on a fresh connection and returns the reply line
    // without its newline: "OK", "OK <value>" or "ERROR <reason>"; "" when no reply came within `seconds`
    // of real time or the socket could not be reached. For "wait-sent <n> <s>" the wait is <s> real
    // seconds; give `seconds` above that.
    std::string command(const std::string& line, double seconds = 30);

    // The outbox, one raw JSON object per element (in order); empty when there is no outbox yet.
    std::vector<std::string> outbox_lines() const;
    // Polls until the outbox holds at least n lines; false after `seconds` of real time.
    bool wait_outbox(size_t n, double seconds = 30) const;
    std::string log_text() const;

  private:
    const temp_root& root_;
    std::string link_, control_, outbox_, log_, output_;
    child_process process_;
    bool started_ = false;
};

// Tiny accessors for the JSON lines of the outbox and of "status": the value of the top-level member of
// that name (use json_object_field to look inside a nested object such as "concat"). None when the member
// is missing or of another type; a JSON null is none as well. String escapes are decoded (\uXXXX to UTF-8).
std::optional<std::string> json_string_field(std::string_view json, std::string_view name);
std::optional<long long> json_int_field(std::string_view json, std::string_view name);
std::optional<bool> json_bool_field(std::string_view json, std::string_view name);
// The text of a nested object member ("{...}"), to apply the accessors to.
std::optional<std::string> json_object_field(std::string_view json, std::string_view name);

// A client of the simulated serial line, as a modem client sees it.
class modem_line {
  public:
    modem_line() = default;
    ~modem_line();
    modem_line(const modem_line&) = delete;
    modem_line& operator=(const modem_line&) = delete;

    // Opens the link in raw mode; false when it cannot be opened.
    bool open(const std::string& path);
    void close();
    // Writes the bytes as they are (add "\r" to end a command line yourself).
    bool write(std::string_view bytes);
    // Reads until the text read so far contains `pattern`, or `seconds` of real time pass; returns all that
    // was read (also on a time-out, and including bytes that came after the pattern in the same read).
    std::string read_until(std::string_view pattern, double seconds = 30);
    // Reads until the text read so far holds `pattern` `n` times (an indication of several lines that
    // may arrive in pieces), or `seconds` of real time pass; returns all that was read.
    std::string read_until_count(std::string_view pattern, size_t n, double seconds = 30);
    // Reads whatever arrives within `seconds` of real time.
    std::string read_for(double seconds);
    // A command line and its answer up to the final result ("OK", "ERROR", "+CMS ERROR: n",
    // "+CME ERROR: n" framed by CR LF, or the "> " prompt); what was read when nothing final came in time.
    std::string command(std::string_view line, double seconds = 30);
    // Reads up to the final result of an answer, as command() does (the answer to a message body).
    std::string read_answer(double seconds = 30);

  private:
    std::string read_while(const std::function<bool(const std::string&)>& more, double seconds);
    int fd_ = -1;
};

// A test with the simulator running in its own root (time scale 0.02) and a line client opened on it,
// echo already switched off with ATE0. A derived fixture may fill start_args in its constructor.
class modemsim_fixture : public ::testing::Test {
  protected:
    void SetUp() override;
    // The line's answer to one command; see modem_line::command.
    std::string at(std::string_view line) { return modem.command(line); }

    std::vector<std::string> start_args;
    temp_root root{0.02};
    modemsim_driver sim{root};
    modem_line modem;
};
