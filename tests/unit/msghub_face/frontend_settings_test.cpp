// Settings commands: set_config_key, the push agent's timer and status (datagram, settings file,
// start and stop), the international dialing settings and the signal-strength and reset commands.
#include "frontend_fixture.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/process.h"
#include "msghub/face/frontend_settings.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A datagram socket bound in the test's root (AF_UNIX) or on the loop-back port; what came in.
class datagram_sink {
  public:
    // The path is cut to what sun_path holds and stays null-terminated. The socket has to be bound
    // before the command under test runs, since a datagram sent to a path without a socket is lost
    // to next().
    explicit datagram_sink(const std::string& unix_path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", unix_path.c_str());
        bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    }
    // Takes the port in host byte order and turns it round itself. Binding to the loop-back
    // address keeps datagrams from other machines out of what next() returns.
    explicit datagram_sink(int port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    }
    ~datagram_sink() { close(fd_); }
    // Takes one queued datagram without waiting, so the sender must be done by the time run()
    // returns. With nothing queued recv gives -1 and the result is empty, whereas a zero-length
    // datagram gives an empty string. Bytes past the 600 of the buffer would be cut off.
    std::optional<std::string> next()
    {
        char buf[600];
        ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<size_t>(n));
    }

  private:
    int fd_ = -1;
};

TEST(SetConfigKey, ReplacesEveryLineOfTheKeyOrAppendsOne)
{
    temp_root root;
    // The key stands twice with another line between, so both must change in place. The key
    // statusx shares the first letters and keeps its value, which shows that the whole key is
    // compared and not a prefix.
    root.write_file("/var/config/http_server_conf", "status=enable\ntimeout=5\nstatus=enable\nstatusx=1\n");
    EXPECT_EQ(set_config_key("/var/config/http_server_conf", "status", "disable"), 0);
    EXPECT_EQ(root.read_file("/var/config/http_server_conf"), "status=disable\ntimeout=5\nstatus=disable\nstatusx=1\n");
    EXPECT_EQ(set_config_key("/var/config/http_server_conf", "port", "80"), 0);
    EXPECT_EQ(root.read_file("/var/config/http_server_conf"),
              "status=disable\ntimeout=5\nstatus=disable\nstatusx=1\nport=80\n");
    // A missing file is created with the one line; a missing directory, as in the last check, is
    // not, and gives -1.
    EXPECT_EQ(set_config_key("/var/config/new_conf", "a", "1"), 0);
    EXPECT_EQ(root.read_file("/var/config/new_conf"), "a=1\n");
    EXPECT_EQ(set_config_key("/var/none/conf", "a", "1"), -1);
}

using Settings = frontend_test;

TEST_F(Settings, TimerGoesToTheAgentAndTheSettingsFile)
{
    datagram_sink agent(root.path("/var/run/UNIXSOCKETHTTP"));
    EXPECT_EQ(run("set-sms-http set-sms-timer 30 "), "SUCCESS");
    // Twenty characters and a closing null: 13 for the command, two spaces, two digits and the
    // three of the ^|^ mark. The explicit length and the added null make the comparison cover the
    // terminator, which a plain literal would leave out.
    EXPECT_EQ(agent.next(), std::string("set-sms-timer  30^|^", 20) + std::string(1, '\0'));
    EXPECT_EQ(root.read_file("/var/config/http_server_conf"), "timeout=30\n");
    // Without the agent listening the setting is still kept.
    EXPECT_EQ(run("set-sms-http set-sms-timer 45 x"), "SUCCESS");
    // The value ends at the space, so the x typed after 45 does not reach the file, and the line
    // timeout=30 is replaced instead of a second one being added.
    EXPECT_EQ(root.read_file("/var/config/http_server_conf"), "timeout=45\n");
}

TEST_F(Settings, StatusStartsAndStopsTheAgentOnlyOnAChange)
{
    logging().log_level = 5;
    logging().last_read = clock_seconds();
    root.write_file("/var/config/http_server_conf", "status=enable\n");
    // The file already says enable, so the command is answered with SUCCESS but gives no notice
    // and starts no process.
    EXPECT_EQ(run("set-sms-http set-sms-status enable "), "SUCCESS");
    EXPECT_TRUE(inbox_notices.empty());
    EXPECT_EQ(agent_pid, 0);

    // The agent this instance started: a program that waits for its signal.
    root.write_file("/bin/http-client", "#!/bin/sh\nexec sleep 30\n");
    // The script needs execute permission to be started. Its exec puts sleep in the shell's place
    // under the same pid, so a signal to agent_pid ends the very process that is waited for below.
    std::filesystem::permissions(root.path("/bin/http-client"), std::filesystem::perms::owner_all);
    agent_pid = start_process_pid("/bin/http-client");
    ASSERT_GT(agent_pid, 0);
    // Here the pid file and agent_pid name the same process, which is what entitles the stop to
    // signal it. The stale pid file test further down sets the file alone.
    pidfile_set_pid("/var/run/httpclient_pid", agent_pid);
    monitored = 1;
    EXPECT_EQ(run("set-sms-http set-sms-status disable "), "SUCCESS");
    int status = 0;
    // The stop must leave the child unreaped and agent_pid unchanged, because this call needs
    // both. Were no signal sent, sleep would end by itself after 30 seconds and the check for
    // SIGTERM would fail.
    ASSERT_EQ(waitpid(agent_pid, &status, 0), agent_pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // A stop gives the notice {4, 0}, and the later start adds {4, 1}.
    EXPECT_EQ(inbox_notices, (std::vector<std::pair<int, int>>{{4, 0}}));
    EXPECT_EQ(pidfile_get_pid("/var/run/httpclient_pid"), -1);
    EXPECT_NE(root.syslog().find("] Parse_Cgi: "), std::string::npos);
    EXPECT_NE(root.syslog().find(": parse: Stop Http-Client"), std::string::npos);
    EXPECT_EQ(root.read_file("/var/config/http_server_conf"), "status=disable\n");

    // The stop has written disable to the file, so enable is now a change and the same script is
    // started again under a new pid.
    EXPECT_EQ(run("set-sms-http set-sms-status enable "), "SUCCESS");
    EXPECT_EQ(inbox_notices.back(), (std::pair<int, int>{4, 1}));
    EXPECT_GT(agent_pid, 0);
    EXPECT_EQ(monitored, 1);
    // The restarted agent would sleep on beyond the test, so it is killed and then reaped.
    kill(agent_pid, SIGKILL);
    waitpid(agent_pid, nullptr, 0);
}

TEST_F(Settings, StopWithAStalePidFileSignalsNoStranger)
{
    root.write_file("/var/config/http_server_conf", "status=enable\n");
    // The stranger is a child of the test so that waitpid can tell whether it still runs. It
    // leaves through _exit, which keeps it from running the parent's exit handlers.
    pid_t stranger = fork();
    if (stranger == 0) {
        pause();
        _exit(0);
    }
    pidfile_set_pid("/var/run/httpclient_pid", stranger);
    monitored = 1;
    EXPECT_EQ(run("set-sms-http set-sms-status disable "), "SUCCESS");
    // With WNOHANG the result is 0 as long as the child has not ended; had a signal ended it, its
    // pid would come back.
    EXPECT_EQ(waitpid(stranger, nullptr, WNOHANG), 0); // still running
    // Though nothing was signalled, the stop still clears up: monitoring is off and the pid file
    // gives no pid any more.
    EXPECT_EQ(monitored, 0);
    EXPECT_EQ(pidfile_get_pid("/var/run/httpclient_pid"), -1);
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

TEST_F(Settings, InternationalDialing)
{
    const std::string file = "/var/config/international_dialing";
    struct dialing_case {
        std::string before, command, after;
        int max_digits;
    };
    // Setting the digits changes the file and max_digits alike. Disabling sets both to 0. Enabling
    // changes the dialing line alone: the file keeps its 0 and max_digits its 7. The last row also
    // lacks a final newline, and none is added.
    const dialing_case cases[] = {
        {"int-dialing=enable\nmax-digits=8\n", "add-sms international-dialing max-digits^|^12^|^",
         "int-dialing=enable\nmax-digits=12\n", 12},
        {"int-dialing=enable\nmax-digits=8\n", "add-sms international-dialing dialing^|^disable^|^",
         "int-dialing=disable\nmax-digits=0\n", 0},
        {"int-dialing=disable\nmax-digits=0", "add-sms international-dialing dialing^|^enable^|^",
         "int-dialing=enable\nmax-digits=0", 7},
    };
    for (const dialing_case& c : cases) {
        root.write_file(file, c.before);
        // No file in the table holds 7, so a 7 afterwards means that the command left the variable
        // alone.
        max_digits = 7;
        mlink_commands.clear();
        EXPECT_EQ(run(c.command), "SUCCESS") << c.command;
        EXPECT_EQ(root.read_file(file), c.after) << c.command;
        EXPECT_EQ(max_digits, c.max_digits) << c.command;
        // The command carries max_digits as it stands after the change, which makes it 12, 0 and 7
        // for the three rows.
        EXPECT_EQ(mlink_commands, (std::vector<std::pair<std::string, int>>{
                                      {"cmd set_international_num_dial " + std::to_string(c.max_digits), 1}}));
    }
    // No settings file: nothing is sent, the reply is the same.
    std::filesystem::remove(root.path(file));
    mlink_commands.clear();
    EXPECT_EQ(run("add-sms international-dialing max-digits^|^9^|^"), "SUCCESS");
    EXPECT_TRUE(mlink_commands.empty());

    // The query only ever lowers max_digits, when dialing is not enabled.
    const std::pair<std::string, int> queries[] = {
        {"int-dialing=enable\n", 7}, {"int-dialing=disable\n", 0}, {"x\n", 7}};
    for (const auto& [content, digits] : queries) {
        root.write_file(file, content);
        // From 7, the enabled file leaves 7 and the disabled one gives 0. A file without the
        // int-dialing line, the last row, does not count as disabled and leaves 7 too.
        max_digits = 7;
        EXPECT_EQ(run("get-sms international-dialing dialing^|^"), "SUCCESS") << content;
        EXPECT_EQ(max_digits, digits) << content;
    }
    EXPECT_EQ(run("get-sms international-dialing "), "SUCCESS");
}

TEST_F(Settings, SignalStrengthAndResetCommands)
{
    datagram_sink status_service(instance_port(signal_status_port));
    EXPECT_EQ(run("add-sms modem set AT+CSQ 1"), "SUCCESS");
    // The number follows the AT text in the command but comes before it in the datagram, which
    // ends with a null. When the number is left out, as in the next command, 0 is sent in its
    // place.
    EXPECT_EQ(status_service.next(), std::string("set signal_strength_cmd 1 AT+CSQ") + std::string(1, '\0'));
    EXPECT_EQ(run("add-sms modem set AT+CSQ "), "SUCCESS");
    EXPECT_EQ(status_service.next(), std::string("set signal_strength_cmd 0 AT+CSQ") + std::string(1, '\0'));
    EXPECT_EQ(run("sms-modem-reset 1"), "SUCCESS");
    // The set commands go to the modem side as well as to the status service, in the order given,
    // with their number as the second value. The reset passes its 1 the same way.
    EXPECT_EQ(mlink_commands, (std::vector<std::pair<std::string, int>>{{"cmd signal_strength_cmd AT+CSQ", 1},
                                                                        {"cmd signal_strength_cmd AT+CSQ", 0},
                                                                        {"cmd reset_modem", 1}}));
}

} // namespace
