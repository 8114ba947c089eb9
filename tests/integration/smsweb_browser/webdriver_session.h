// Owns driving a headless Chromium in a browser test: chromedriver as a child process, one browser
// session over the WebDriver HTTP protocol, and the few commands the tests use.
// May call: tests/support (temp_root, child_process), cpp-httplib, nlohmann-json, POSIX sockets.
#pragma once

#include "support/child_process.h"
#include "support/temp_root.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline constexpr const char* chromium_path = "/usr/bin/chromium";
inline constexpr const char* chromedriver_path = "/usr/bin/chromedriver";

// Keys of the WebDriver key table (private-use code points), as UTF-8.
inline constexpr const char* key_tab = "\xEE\x80\x84";
inline constexpr const char* key_enter = "\xEE\x80\x87";

// Why the browser test cannot run here, or none when Chromium and its driver are installed.
inline std::optional<std::string> missing_browser()
{
    for (const char* program : {chromium_path, chromedriver_path})
        if (access(program, X_OK) != 0)
            return std::string(program) + " is not installed (Debian packages chromium and chromium-driver)";
    return std::nullopt;
}

// A TCP port on the loopback address that nothing holds right now (the kernel's choice).
inline int free_tcp_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// Polls every 100 ms of real time until the condition holds or `seconds` pass; one more look at the end.
template <class Pred> bool poll_until(Pred pred, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pred();
}

inline std::string base64_decode(const std::string& in)
{
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// One WebDriver answer: ok with the command's "value", or the driver's error and message.
struct webdriver_result {
    bool ok = false;
    nlohmann::json value;
    std::string error;
};

class webdriver_session {
  public:
    explicit webdriver_session(const temp_root& root) : root_(root) {}
    ~webdriver_session() { quit(); }
    webdriver_session(const webdriver_session&) = delete;
    webdriver_session& operator=(const webdriver_session&) = delete;

    // Starts chromedriver and a headless browser of that window size; "" on success, else the reason.
    std::string start(int width, int height)
    {
        port_ = free_tcp_port();
        if (port_ == 0) return "no free TCP port";
        std::vector<std::string> args = {"--port=" + std::to_string(port_),
                                         "--log-path=" + root_.dir() + "/chromedriver.log"};
        if (!driver_.start(chromedriver_path, args, root_.dir() + "/chromedriver.out"))
            return "chromedriver did not start";
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_connection_timeout(5, 0);
        client_->set_read_timeout(120, 0);
        if (!poll_until(
                [&] {
                    webdriver_result r = call("GET", "/status");
                    return r.value.is_object() && r.value.value("ready", false);
                },
                60))
            return "chromedriver did not become ready: " + read_whole_file(root_.dir() + "/chromedriver.out");
        webdriver_result made = call("POST", "/session", capabilities(width, height));
        if (!made.ok) return "no browser session: " + made.error;
        session_ = made.value.value("sessionId", "");
        return session_.empty() ? "no session id" : "";
    }

    // Ends the browser session, then the driver.
    void quit()
    {
        if (!session_.empty()) call("DELETE", "/session/" + session_);
        session_.clear();
        driver_.stop();
    }

    // A command of this session ("/url" for /session/<id>/url).
    webdriver_result command(const std::string& method, const std::string& path, const nlohmann::json& body = {})
    {
        return call(method, "/session/" + session_ + path, body);
    }

    bool navigate(const std::string& url) { return command("POST", "/url", {{"url", url}}).ok; }

    // The element's reference, or "" when the selector matches nothing.
    std::string find(const std::string& css)
    {
        webdriver_result r = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
        if (!r.ok || !r.value.is_object() || r.value.empty()) return "";
        return r.value.begin()->get<std::string>();
    }
    bool click(const std::string& css)
    {
        std::string id = find(css);
        return !id.empty() && command("POST", "/element/" + id + "/click").ok;
    }
    // Types into the element (focusing it first), as a user would.
    bool type(const std::string& css, const std::string& text)
    {
        std::string id = find(css);
        return !id.empty() && command("POST", "/element/" + id + "/value", {{"text", text}}).ok;
    }
    // Presses the keys (characters or key_* constants) one after another on whatever has the focus.
    bool press(const std::vector<std::string>& keys)
    {
        nlohmann::json actions = nlohmann::json::array();
        for (const std::string& k : keys) {
            actions.push_back({{"type", "keyDown"}, {"value", k}});
            actions.push_back({{"type", "keyUp"}, {"value", k}});
        }
        nlohmann::json body = {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}}}};
        return command("POST", "/actions", body).ok;
    }
    // Each UTF-8 character of the text as one key press.
    static std::vector<std::string> keys_of(const std::string& text)
    {
        std::vector<std::string> keys;
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
                ++n;
            keys.push_back(text.substr(i, n));
            i += n;
        }
        return keys;
    }

    // Runs the script's body in the page (arguments as `arguments[i]`); its return value, null on error.
    nlohmann::json script(const std::string& body, const nlohmann::json& args = nlohmann::json::array())
    {
        webdriver_result r = command("POST", "/execute/sync", {{"script", body}, {"args", args}});
        return r.ok ? r.value : nlohmann::json();
    }
    // The page's visible text under the selector ("" when there is no such element).
    std::string text(const std::string& css)
    {
        nlohmann::json t =
            script("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", {css});
        return t.is_string() ? t.get<std::string>() : "";
    }
    // Writes a PNG of the viewport; false when the browser gave none.
    bool screenshot(const std::string& path)
    {
        webdriver_result r = command("GET", "/screenshot");
        if (!r.ok || !r.value.is_string()) return false;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << base64_decode(r.value.get<std::string>());
        return true;
    }

  private:
    nlohmann::json capabilities(int width, int height) const
    {
        std::vector<std::string> args = {"--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + root_.dir() + "/chromium",
                                         "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
        // Chromium refuses its sandbox to root; as any other user it keeps it.
        if (geteuid() == 0) args.push_back("--no-sandbox");
        nlohmann::json chrome = {{"binary", chromium_path}, {"args", args}};
        // A headless window is never narrower than 500 pixels; a phone's width needs its screen emulated.
        if (width < 500)
            chrome["mobileEmulation"] = {
                {"deviceMetrics", {{"width", width}, {"height", height}, {"pixelRatio", 1.0}}}};
        // The console asks before it deletes; the tests answer yes.
        nlohmann::json always = {
            {"browserName", "chrome"}, {"goog:chromeOptions", chrome}, {"unhandledPromptBehavior", "accept"}};
        return {{"capabilities", {{"alwaysMatch", always}}}};
    }

    webdriver_result call(const std::string& method, const std::string& path, const nlohmann::json& body = {})
    {
        webdriver_result r;
        if (!client_) return r;
        httplib::Result res = method == "GET" ? client_->Get(path)
                              : method == "DELETE"
                                  ? client_->Delete(path)
                                  : client_->Post(path, body.is_null() ? "{}" : body.dump(), "application/json");
        if (!res) {
            r.error = "no answer from chromedriver (" + httplib::to_string(res.error()) + ")";
            return r;
        }
        nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
        if (answer.is_discarded() || !answer.is_object()) {
            r.error = "not JSON: " + res->body.substr(0, 200);
            return r;
        }
        r.value = answer.value("value", nlohmann::json());
        r.ok = res->status == 200;
        if (!r.ok && r.value.is_object()) r.error = r.value.value("error", "") + ": " + r.value.value("message", "");
        return r;
    }

    const temp_root& root_;
    child_process driver_;
    std::unique_ptr<httplib::Client> client_;
    int port_ = 0;
    std::string session_;
};
