// Owns the SQL-log record (see sql_log_record.h).
#include "common/wire/sql_log_record.h"

#include <cstring>

namespace {

// Packs an SQL-log record into one byte string and unpacks it again, with integers in host order
// and strings behind their lengths. The take functions shorten the caller's view as they read, so
// encoder and decoder must name the fields in the same order.
void put_int32(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

void put_counted(std::string& out, std::string_view text)
{
    put_int32(out, static_cast<int32_t>(text.size()));
    out += text;
}

bool take_int32(std::string_view& in, int32_t& value)
{
    if (in.size() < 4) return false;
    std::memcpy(&value, in.data(), 4);
    in.remove_prefix(4);
    return true;
}

bool take_counted(std::string_view& in, std::string& out)
{
    int32_t length = 0;
    // The sign is tested before the cast, since a negative length would become a huge size.
    if (!take_int32(in, length) || length < 0 || in.size() < static_cast<size_t>(length)) return false;
    out = std::string(in.substr(0, static_cast<size_t>(length)));
    in.remove_prefix(static_cast<size_t>(length));
    return true;
}

} // namespace

std::string sql_log_record_bytes(const sql_log_record& record)
{
    std::string out;
    put_counted(out, record.list);
    put_int32(out, record.remote_id);
    put_int32(out, record.enctype);
    put_int32(out, static_cast<int32_t>(record.msg_id));
    put_counted(out, record.text);
    put_counted(out, record.user);
    return out;
}

std::optional<sql_log_record> decode_sql_log_record(std::string_view in)
{
    sql_log_record r;
    int32_t msg_id = 0;
    // The || chain runs left to right and stops at the first field that fails, so no partly filled
    // record gets out. Bytes after the user name are ignored.
    if (!take_counted(in, r.list) || !take_int32(in, r.remote_id) || !take_int32(in, r.enctype) ||
        !take_int32(in, msg_id) || !take_counted(in, r.text) || !take_counted(in, r.user))
        return std::nullopt;
    // The id travels as a signed bit pattern: 4294967295 is stored as -1 and this cast restores
    // it.
    r.msg_id = static_cast<uint32_t>(msg_id);
    return r;
}
