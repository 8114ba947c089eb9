// Owns the commands that are one front-end command each: "save", "sort", "reset-modem", and "raw"
// (any command, its reply, and the response file when the reply names it).
// May call: tools/frontend_client, tools/smsctl/session, tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "tools/frontend_client/response_file.h"
#include "tools/frontend_client/utf8_text.h"

#include <cstdio>

int run_save(const parsed_args&, session& s)
{
    return report_change(s, ask_msghub(s, "save-address-book ^|^"), "Saved the address book.");
}

int run_sort(const parsed_args& a, session& s)
{
    const std::string& order = a.operands[0];
    if (order != "name" && order != "number") return usage_error("sort takes 'name' or 'number'");
    msghub_answer answer = ask_msghub(s, std::string("sort-address-book ") + (order == "name" ? "0" : "1") + "^|^");
    // msghub refuses a sort into the order the book already has with a bare "ERROR".
    if (answer.answered && answer.reply == "ERROR")
        return refusal(s, "msghub refused: the book is sorted by " + order + " already, or it cannot be rewritten",
                       answer.reply);
    return report_change(s, answer, "The address book is now sorted by " + order + ".");
}

int run_reset_modem(const parsed_args&, session& s)
{
    // The one modem is modem number 1 of msghub's command ports.
    return report_change(s, ask_msghub(s, "sms-modem-reset 1"), "Asked the modem daemon to reset the modem.");
}

int run_raw(const parsed_args& a, session& s)
{
    auto body = utf8_to_latin1(a.operands[0]);
    if (!body) return usage_error("the command has characters msghub cannot take (it reads Latin-1)");
    msghub_answer answer = ask_msghub(s, *body);
    if (!answer.answered) return answer.exit_status;
    std::optional<std::string> response;
    if (answer.reply == response_file_path) {
        response = read_system_file(response_file_path);
        if (!response) return local_failure(s, "cannot read msghub's response file");
    }
    int status = reply_is_refusal(answer.reply) ? exit_refused : exit_ok;
    if (s.json) {
        json_object o;
        o.add("ok", status == exit_ok).add("reply", latin1_to_utf8(answer.reply));
        if (response) o.add("response_file", latin1_to_utf8(*response));
        printf("%s\n", o.str().c_str());
        return status;
    }
    printf("%s\n", latin1_to_utf8(answer.reply).c_str());
    if (response) {
        std::string text = latin1_to_utf8(*response);
        fwrite(text.data(), 1, text.size(), stdout);
        if (!text.empty() && text.back() != '\n') printf("\n");
    }
    return status;
}
