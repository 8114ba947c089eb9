// Owns smsweb's start: its command line (--listen, --set-password, --new-token, --help, --version), the
// refusal to serve without a password, and running the server until SIGTERM or SIGINT.
// May call: common/instance, common/log, tools/smsweb (web_server, web_config, web_log, credentials, web_state).
#include "common/instance.h"
#include "common/log.h"
#include "tools/smsweb/credentials.h"
#include "tools/smsweb/web_config.h"
#include "tools/smsweb/web_log.h"
#include "tools/smsweb/web_server.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs one of three commands: storing the console's password, making an API token, or serving
// until a signal. The first two read the stored configuration, change their part and write it
// back, so each keeps what the other stored. Serving requires a stored password hash, binds the
// shifted port and leaves the main thread listening while a second thread waits for the signal
// that stops it. Failures go to standard error, with exit status 2 for unusable input and 1 for
// the rest.
constexpr const char* help_text =
    "usage: smsweb [--listen ADDR:PORT]     serve the console and the JSON API (default 127.0.0.1:8080)\n"
    "       smsweb --set-password           set the console's password, read from standard input\n"
    "       smsweb --new-token NAME         make an API token for scripts and print it once\n"
    "       smsweb --help | --version\n"
    "\n"
    "The port is shifted by SMSGW_PORT_OFFSET; the password hash and the token digests are kept in\n"
    "/var/config/smsweb.conf under SMSGW_ROOT (mode 0600). Scripts send \"Authorization: Bearer TOKEN\".\n";

constexpr int exit_usage = 2;

int usage(const std::string& message)
{
    fprintf(stderr, "smsweb: %s\n(see smsweb --help)\n", message.c_str());
    return exit_usage;
}

// One line of standard input; typed at a terminal, it is not echoed.
std::string read_password()
{
    std::string password;
    struct termios saved {};
    // Input from a pipe or file has no echo to switch off and gets no prompt.
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        struct termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH also discards what was typed before the prompt, so stray keys do not end up in
        // the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        fprintf(stderr, "Password: ");
    }
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter that ended the line was not echoed either, so the line break is printed here.
        fprintf(stderr, "\n");
    }
    return password;
}

int set_password()
{
    std::string password = read_password();
    // getline removes only the line feed; a line ended by CR LF would otherwise leave the CR as
    // part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // The size is counted in bytes, so letters outside ASCII take more than one. End of input
    // without a line gives an empty password and is refused here.
    if (password.empty() || password.size() > 1024)
        return usage("the password (one line on standard input) must have 1 to 1024 characters");
    web_config config = read_web_config();
    config.password_hash = hash_password(password);
    // An empty hash must not be stored, because serve() takes it to mean that no password is set.
    if (config.password_hash.empty()) {
        fprintf(stderr, "smsweb: cannot hash the password\n");
        return 1;
    }
    std::string error = write_web_config(config);
    if (!error.empty()) {
        fprintf(stderr, "smsweb: %s\n", error.c_str());
        return 1;
    }
    fprintf(stderr, "smsweb: the password is set\n");
    return 0;
}

int new_token(const std::string& name)
{
    if (!valid_token_name(name)) return usage("a token name has 1 to 64 letters, digits, '.', '_' or '-'");
    web_config config = read_web_config();
    // A name stands for one token: making it again replaces the old digest, and the earlier token
    // no longer matches the stored configuration.
    std::erase_if(config.tokens, [&](const named_token& t) { return t.name == name; });
    std::string token = new_secret_token();
    config.tokens.push_back({name, digest_of(token)});
    // Written before the token is printed, so a token that could not be stored is never shown.
    std::string error = write_web_config(config);
    if (!error.empty()) {
        fprintf(stderr, "smsweb: %s\n", error.c_str());
        return 1;
    }
    // Shown this once: only its digest is kept.
    printf("%s\n", token.c_str());
    return 0;
}

bool parse_listen(const std::string& text, std::string& host, int& port)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string digits = text.substr(colon + 1);
    // Five digits at most keep stoi from overflowing; 99999 gets through here and fails the range
    // test below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // `host` and `port` are already overwritten when the range test fails, so a caller must not
    // use them after false.
    host = text.substr(0, colon);
    port = std::stoi(digits);
    return port >= 1 && port <= 65535;
}

int serve(const std::string& host, int port)
{
    if (read_web_config().password_hash.empty()) {
        fprintf(stderr, "smsweb: no password is set; set one first with\n"
                        "  smsweb --set-password      (it reads the password from standard input)\n");
        return 1;
    }
    // The signals are taken by one thread that stops the server; the request threads never see them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Must come before any thread is started: threads inherit this mask, and sigwait needs the
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A client that closes its connection early would otherwise end the whole process on the next
    // write to it.
    signal(SIGPIPE, SIG_IGN);

    web_state state;
    auto server = make_web_server(state);
    int shifted = instance_port(port);
    // The range is tested again because the offset can move a valid port out of it.
    if (shifted < 1 || shifted > 65535 || !server->bind_to_port(host, shifted)) {
        fprintf(stderr, "smsweb: cannot listen on %s:%d\n", host.c_str(), shifted);
        return 1;
    }
    web_log(1, "listening on http://%s:%d/", host.c_str(), shifted);
    std::thread stopper([&] {
        int received = 0;
        sigwait(&stop_signals, &received);
        web_log(1, "stopping on signal %d", received);
        server->stop();
    });
    bool listened = server->listen_after_bind();
    // A server that ended by itself still has the stopper waiting: wake it.
    if (!listened) pthread_kill(stopper.native_handle(), SIGTERM);
    // Needed on both paths: destroying a thread that was not joined ends the program, and this one
    // still uses `server` and `stop_signals`.
    stopper.join();
    return listened ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (answer_sole_help_or_version(argc, argv, "smsweb", help_text)) return 0;
    instance_init_or_exit("smsweb");
    // Comes before the argument loop, since both setting a password and making a token use
    // libsodium.
    if (!credentials_init()) {
        fprintf(stderr, "smsweb: libsodium cannot start\n");
        return 1;
    }
    log_open("smsweb");
    std::string host = "127.0.0.1";
    int port = 8080;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Accepted only as the sole argument; together with --listen it falls through to the
        // unknown-argument error. --new-token likewise takes its name and nothing else.
        if (a == "--set-password" && argc == 2) return set_password();
        if (a == "--new-token" && argc == 3) return new_token(argv[2]);
        if (a == "--listen" && i + 1 < argc) {
            // The increment consumes the address, so the loop does not see it as an argument.
            // Given twice, the last --listen counts.
            if (!parse_listen(argv[++i], host, port)) return usage("--listen takes ADDR:PORT, e.g. 127.0.0.1:8080");
            continue;
        }
        return usage("unknown argument '" + a + "'");
    }
    return serve(host, port);
}
