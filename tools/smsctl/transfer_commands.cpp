// Owns "import" (a CSV file and its column map) and "export" (the book copied out as UTF-8): their
// operands and what they print; the steps through msghub are tools/frontend_client/transfer_requests.
// May call: common/instance, tools/frontend_client, tools/smsctl/session, tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "common/instance.h"
#include "tools/frontend_client/frontend_query.h"
#include "tools/frontend_client/transfer_requests.h"
#include "tools/frontend_client/utf8_text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Moves contacts between a local file and msghub's address book. Import reads the whole file,
// converts it to Latin-1 and passes it on with the column map; export fetches the book's content,
// converts it to UTF-8 and writes it out. Both hold the complete content in memory. Each tests the
// outcome in steps, from failures to success, and reports the counts last.
std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The flush comes before the state is read, so that an error in writing buffered data is
    // noticed. A failed open also ends here as false, since the stream keeps its error state.
    return static_cast<bool>(out.flush());
}

} // namespace

int run_import(const parsed_args& a, session& s)
{
    auto map = parse_column_map(a.value("--map", "1,2,3,4"));
    if (!map)
        return usage_error("--map takes four columns 0-4 (first name, last name, number, description); "
                           "the first name and the number need a column, and no column serves twice");
    // Reading and conversion finish before msghub is asked, so an unreadable file or a character
    // outside Latin-1 leaves the book untouched.
    auto content = read_file(a.operands[0]);
    if (!content) return local_failure(s, "cannot read " + a.operands[0]);
    auto latin1 = csv_as_latin1(*content);
    if (!latin1) return usage_error(a.operands[0] + " holds characters the address book cannot keep (Latin-1 only)");
    import_outcome imported = import_contacts(msghub_asker(s), *latin1, *map);
    // A local error is tested before the exchange, so that it is reported with its own message and
    // status and not as a missing answer.
    if (!imported.local_error.empty()) return local_failure(s, imported.local_error);
    if (int status = no_answer_status(imported.exchange)) return status;
    if (!imported.refusal.empty()) {
        fprintf(stderr, "smsctl: msghub refused the import: %s\n", latin1_to_utf8(imported.refusal).c_str());
        if (s.json)
            printf("%s\n",
                   json_object().add("ok", false).add("error", latin1_to_utf8(imported.refusal)).str().c_str());
        return exit_refused;
    }
    // Without counts there is nothing to itemise, so the reply alone decides between a refusal and
    // the short success sentence.
    if (reply_is_refusal(imported.exchange.reply) || !imported.counts)
        return report_change(s, msghub_answer{true, imported.exchange.reply}, "Imported " + a.operands[0] + ".");
    const import_counts& c = *imported.counts;
    if (s.json) {
        printf("%s\n", json_object()
                           .add("ok", true)
                           .add("added", c.added)
                           .add("skipped", c.skipped)
                           .add("duplicates", c.duplicates)
                           .str()
                           .c_str());
        return exit_ok;
    }
    printf("Imported %s: %ld added, %ld skipped (no digit in the number), %ld already in the book or twice in "
           "the file\n",
           a.operands[0].c_str(), c.added, c.skipped, c.duplicates);
    return exit_ok;
}

int run_export(const parsed_args& a, session& s)
{
    export_outcome exported = export_contacts(msghub_asker(s));
    if (int status = no_answer_status(exported.exchange)) return status;
    // The reply is judged before the content, so an unexpected answer is not reported as an
    // unreadable export file.
    if (exported.other_reply) return unexpected_reply(s, msghub_answer{true, exported.exchange.reply});
    if (!exported.content) return local_failure(s, "cannot read the export " + instance_path(csv_export_file_path));
    const std::string& content = *exported.content;
    if (!write_file(a.operands[0], latin1_to_utf8(content))) return local_failure(s, "cannot write " + a.operands[0]);
    // The count comes from the line ends, less one for the heading line: three line ends are two
    // contacts. Content without a line end gives 0, not -1.
    long lines = 0;
    for (char c : content)
        lines += c == '\n';
    if (s.json) {
        printf("%s\n", json_object()
                           .add("ok", true)
                           .add("file", a.operands[0])
                           .add("contacts", lines > 0 ? lines - 1 : 0)
                           .str()
                           .c_str());
        return exit_ok;
    }
    // The singular is chosen on lines, not on contacts: 2 lines are the heading and one contact.
    printf("Exported %ld contact%s to %s\n", lines > 0 ? lines - 1 : 0, lines == 2 ? "" : "s", a.operands[0].c_str());
    return exit_ok;
}
