// Owns the address book's files (see address_book_files.h).
#include "msghub/book/address_book_files.h"

#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include "common/instance.h"
#include "common/log.h"
#include "common/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const char* const dir_path = "/var/AddressBook";
const char* const contacts_path = "/var/AddressBook/Address_Book";
const char* const groups_path = "/var/AddressBook/groups";
const char* const bootup_path = "/var/AddressBook/sort_bootup";
const char* const status_path = "/var/AddressBook/sort_status";
const char* const temp_contacts_path = "/var/AddressBook/Temp_Address_Book";
const char* const temp_groups_path = "/var/AddressBook/temp_groups";
const char* const init_marker_path = "/var/run/init_address_book";
// A save's files before they take their names, and the mark that says all three are complete.
const char* const new_contacts_path = "/var/AddressBook/Address_Book1";
const char* const new_groups_path = "/var/AddressBook/groups1";
const char* const new_bootup_path = "/var/AddressBook/sort_bootup1";
const char* const commit_mark_path = "/var/AddressBook/save_commit";
const char* const archive_tool = "/sbin/create_address_book_tar";
constexpr std::string_view sep = "^|^";
constexpr size_t mode_line_limit = 7;
constexpr size_t export_description_limit = 199;

std::optional<std::string> read_file(const char* logical)
{
    std::ifstream in(instance_path(logical), std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // Read in one piece of the file's size: a growing copy would double the load's peak memory.
    std::streamoff size = in.tellg();
    if (size >= 0 && in.seekg(0)) {
        std::string text(static_cast<size_t>(size), '\0');
        in.read(text.data(), size);
        text.resize(static_cast<size_t>(in.gcount()));
        return text;
    }
    in.clear();
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the pieces one after the other, many to a call: the contacts file goes out straight from
// its sorted lines, without a second copy of the whole text.
bool write_pieces(int fd, const std::vector<std::string_view>& pieces)
{
    constexpr size_t batch = 512;
    iovec vec[batch];
    for (size_t at = 0; at < pieces.size();) {
        size_t n = 0;
        for (; n < batch && at + n < pieces.size(); ++n)
            vec[n] = {const_cast<char*>(pieces[at + n].data()), pieces[at + n].size()};
        ssize_t done = writev(fd, vec, static_cast<int>(n));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        // After a short write the pieces written whole are done and the one cut off is finished alone.
        size_t left = static_cast<size_t>(done), end = at + n;
        while (at < end && left >= pieces[at].size())
            left -= pieces[at++].size();
        if (at == end) continue;
        for (size_t written = left; written < pieces[at].size();) {
            ssize_t w = write(fd, pieces[at].data() + written, pieces[at].size() - written);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            written += static_cast<size_t>(w);
        }
        ++at;
    }
    return true;
}

// `durable`: on the disk before the call returns, for the files of a save that replace the last one.
bool write_file(const std::string& logical, const std::vector<std::string_view>& pieces, bool durable = false)
{
    int fd = open(instance_path(logical).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        DLOG(2, "Error creating file: [%s]", logical.c_str());
        return false;
    }
    bool ok = write_pieces(fd, pieces) && (!durable || fsync(fd) == 0);
    return close(fd) == 0 && ok;
}

bool write_file(const std::string& logical, std::string_view content, bool durable = false)
{
    return write_file(logical, std::vector<std::string_view>{content}, durable);
}

// Written beside the file and moved over it, so a failed write never leaves half a book.
bool replace_file(const std::string& logical, const std::vector<std::string_view>& pieces)
{
    std::string temp = logical + "1";
    if (!write_file(temp, pieces)) {
        unlink(instance_path(temp).c_str());
        return false;
    }
    return std::rename(instance_path(temp).c_str(), instance_path(logical).c_str()) == 0;
}

void remove_file(const char* logical)
{
    unlink(instance_path(logical).c_str());
}

bool file_exists(const char* logical)
{
    struct stat st;
    return lstat(instance_path(logical).c_str(), &st) == 0;
}

// The directory's entries (the mark, the renames) on the disk, in the order they were made.
void sync_directory()
{
    int fd = open(instance_path(dir_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Moves one new file of a committed save over its name; gone already when an earlier try moved it.
// An empty new groups file stands for a save without groups: the groups file goes.
void take_new_file(const char* fresh, const char* logical, bool empty_means_none)
{
    struct stat st;
    if (lstat(instance_path(fresh).c_str(), &st) != 0) return;
    if (empty_means_none && st.st_size == 0) {
        remove_file(logical);
        remove_file(fresh);
        return;
    }
    if (std::rename(instance_path(fresh).c_str(), instance_path(logical).c_str()) != 0)
        DLOG(2, "Error moving [%s] over [%s]: %s", fresh, logical, std::strerror(errno));
}

// A save writes the three files of one book (sort_bootup1, Address_Book1, groups1) completely, then
// the commit mark, then moves them over their names and removes the mark. A load or save that finds
// the mark finishes the moves first; one that finds none drops the new files, which may be partial.
// So a stop at any moment leaves one whole saved book: never contacts of one save beside the group
// list or the key mode of another, whose positions and field order would then read them wrongly.
void commit_save()
{
    take_new_file(new_bootup_path, bootup_path, false);
    take_new_file(new_contacts_path, contacts_path, false);
    take_new_file(new_groups_path, groups_path, true);
    sync_directory();
    remove_file(commit_mark_path);
}

void finish_interrupted_save()
{
    if (file_exists(commit_mark_path)) {
        DLOG(3, "Finishing the address book save that was interrupted.");
        commit_save();
        return;
    }
    for (const char* partial : {new_bootup_path, new_contacts_path, new_groups_path})
        remove_file(partial);
}

// The first line of a mode file, without its line feed and at most 7 characters.
std::optional<std::string> read_mode_line(const char* logical)
{
    auto text = read_file(logical);
    if (!text) return std::nullopt;
    std::string line = text->substr(0, text->find('\n'));
    return line.substr(0, mode_line_limit);
}

std::string mode_text(int mode)
{
    return mode == ab_number_mode ? "1\n" : "0\n";
}

void load_key_mode(address_book& ab)
{
    auto line = read_mode_line(ab.ab_sorting ? status_path : bootup_path);
    int mode = ab.ab_key_mode;
    if (!line)
        mode = ab_name_mode;
    else if (!line->empty() && (*line)[0] == '0')
        mode = ab_name_mode;
    else if (!line->empty() && (*line)[0] == '1')
        mode = ab_number_mode;
    ab_set_key_mode(ab, mode);
    // Reading two bytes costs less than rewriting the file, which most starts find as it should be.
    if (!ab.ab_sorting && read_file(status_path) != mode_text(ab.ab_key_mode))
        write_file(status_path, mode_text(ab.ab_key_mode));
}

std::string group_text(const address_book& ab)
{
    std::string text;
    for (const auto& g : ab.groups)
        text += g->name + "\n";
    return text;
}

// The next line of the text from pos (without its line feed); pos moves past it.
std::string_view next_line(std::string_view text, size_t& pos)
{
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
}

// The number an item of a positions field stands for, read as strtol reads it (blanks, a sign,
// digits, anything after them ignored); 0 when it holds no number. Items of one or two digits, which
// a save writes, are read without a copy.
long position_value(std::string_view item)
{
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (item.size() == 1 && digit(item[0])) return item[0] - '0';
    if (item.size() == 2 && digit(item[0]) && digit(item[1])) return (item[0] - '0') * 10 + (item[1] - '0');
    std::string text(item);
    char* end = nullptr;
    long pos = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() ? pos : 0;
}

static_assert(ab_max_groups <= 64, "a membership holds one bit per group");

// The groups of a positions field ("1,3,"), bit g standing for the group at position g + 1;
// positions that match no group are left out.
std::uint64_t group_bits(const address_book& ab, std::string_view positions)
{
    std::uint64_t bits = 0;
    while (!positions.empty()) {
        size_t comma = positions.find(',');
        long pos = position_value(positions.substr(0, comma));
        positions = comma == std::string_view::npos ? std::string_view() : positions.substr(comma + 1);
        if (pos >= 1 && pos <= ab_group_count(ab)) bits |= std::uint64_t{1} << (pos - 1);
    }
    return bits;
}

// A loaded contact and its groups, bit g standing for the group at position g.
using membership = std::pair<const ab_contact*, std::uint64_t>;

// The file is in byte order, not walk order: members are added in one walk after every contact is in,
// so that each group's list is built in walk order by appending.
void join_groups(address_book& ab, std::vector<membership>& memberships)
{
    if (memberships.empty()) return;
    std::sort(memberships.begin(), memberships.end(), [](const membership& a, const membership& b) {
        return std::less<const ab_contact*>()(a.first, b.first);
    });
    // Each group's members, gathered in walk order and handed over at the end.
    std::vector<std::vector<ab_contact*>> lists(ab.groups.size());
    ab_walk(ab, [&](const ab_contact& c) {
        auto it =
            std::lower_bound(memberships.begin(), memberships.end(), &c, [](const membership& m, const ab_contact* x) {
                return std::less<const ab_contact*>()(m.first, x);
            });
        if (it == memberships.end() || it->first != &c) return true;
        for (size_t g = 0; g < ab.groups.size(); ++g)
            if (it->second >> g & 1) lists[g].push_back(const_cast<ab_contact*>(&c));
        return true;
    });
    for (size_t g = 0; g < ab.groups.size(); ++g)
        group_append_members(ab, *ab.groups[g], std::move(lists[g]));
}

// A CSV field as RFC 4180 writes it: quoted, with its quotes doubled, when it holds a comma, a quote or
// a line break; as it is otherwise.
std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

void export_line(const address_book& ab, std::FILE* f, const ab_contact& c)
{
    const std::string& name = ab_contact_name(ab, c);
    size_t blank = name.find(' ');
    std::string first = name.substr(0, blank);
    std::string last = blank == std::string::npos ? "" : name.substr(blank + 1);
    std::string description = c.description.substr(0, export_description_limit);
    std::replace(description.begin(), description.end(), '\r', ' ');
    std::replace(description.begin(), description.end(), '\n', ' ');
    std::fprintf(f, "%s,%s,%s,%s\r\n", csv_field(first).c_str(), csv_field(last).c_str(),
                 csv_field(description).c_str(), csv_field(ab_contact_number(ab, c)).c_str());
}

} // namespace

void ab_load_groups_text(address_book& ab, std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view line = next_line(text, pos);
        if (line.empty()) continue;
        if (!group_append(ab, line)) break;
    }
}

namespace {

// What a load has taken in so far: the count and the memberships, joined once all are in.
struct contact_load {
    int loaded = 0;
    std::vector<membership> memberships;
};

// A line of the text from pos that is known to be whole: ended by a line feed, or the last line of
// the file (at_end). False when it may go on in the part of the file not read yet.
bool whole_line_at(std::string_view text, size_t pos, bool at_end)
{
    return at_end || text.find('\n', pos) != std::string_view::npos;
}

// Loads the records of the text, a part of the file that starts with a record (the whole rest of
// the file when at_end). Returns the length taken in: a record that may go on beyond the text is
// left for the next call, which sees it again with more of the file after it.
size_t load_records(address_book& ab, std::string_view text, bool at_end, contact_load& load)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        if (!whole_line_at(text, pos, at_end)) return start;
        std::string_view line = next_line(text, pos);
        size_t s1 = line.find(sep);
        size_t s2 = s1 == std::string_view::npos ? s1 : line.find(sep, s1 + sep.size());
        if (s2 == std::string_view::npos) continue;
        std::string_view key = line.substr(0, s1), other = line.substr(s1 + sep.size(), s2 - s1 - sep.size());
        std::string_view rest = line.substr(s2 + sep.size());
        std::string joined; // only for a description with line feeds
        if (rest.find(sep) == std::string_view::npos) {
            // A description with line feeds goes on over the following lines up to its "^|^".
            joined.assign(rest);
            while (joined.find(sep) == std::string::npos && pos < text.size()) {
                if (!whole_line_at(text, pos, at_end)) return start;
                joined += "\n";
                joined += next_line(text, pos);
            }
            rest = joined;
        }
        // A record cut off before its description ends (a truncated file) is not a contact.
        size_t s3 = rest.find(sep);
        if (s3 == std::string::npos && !at_end) return start;
        if (s3 == std::string::npos) continue;
        std::string_view tail = rest.substr(s3 + sep.size());
        ab_node* node = ab_insert(ab, key, other, rest.substr(0, s3));
        if (!node) continue;
        ++load.loaded;
        std::uint64_t groups = group_bits(ab, tail.substr(0, tail.find(sep)));
        if (groups) load.memberships.emplace_back(ab_find_other(node, other), groups);
    }
    return std::min(pos, text.size());
}

// Loads the contacts file in pieces, so that the whole file is never held beside the book it
// fills. A piece that holds no whole record makes the next read as large as what is kept, so even
// a file without line feeds is read in a number of steps that grows only with its logarithm.
// -1 when the file cannot be opened.
int load_contacts_file(address_book& ab, const char* logical)
{
    constexpr size_t piece = 64 * 1024;
    int fd = open(instance_path(logical).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    contact_load load;
    std::string kept;
    for (bool at_end = false; !at_end;) {
        size_t old = kept.size(), want = std::max(piece, old);
        kept.resize(old + want);
        ssize_t got;
        do
            got = read(fd, kept.data() + old, want);
        while (got < 0 && errno == EINTR);
        kept.resize(old + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        at_end = got <= 0;
        kept.erase(0, load_records(ab, kept, at_end, load));
    }
    close(fd);
    join_groups(ab, load.memberships);
    return load.loaded;
}

} // namespace

int ab_load_contacts_text(address_book& ab, std::string_view text)
{
    contact_load load;
    load_records(ab, text, true, load);
    join_groups(ab, load.memberships);
    return load.loaded;
}

int ab_load(address_book& ab)
{
    if (!ab.ab_sorting) finish_interrupted_save();
    ab_clear(ab);
    groups_clear(ab);
    int loaded = 0;
    try {
        load_key_mode(ab);
        if (auto groups = read_file(ab.ab_sorting ? temp_groups_path : groups_path)) ab_load_groups_text(ab, *groups);
        loaded = std::max(0, load_contacts_file(ab, ab.ab_sorting ? temp_contacts_path : contacts_path));
    } catch (const std::bad_alloc&) {
        DLOG(1, "Out of memory while loading the address book; %d contacts loaded.", ab.ab_contact_count);
    }
    DLOG(4, "Address book loaded: %d contacts, %d groups, key mode %d.", loaded, ab_group_count(ab), ab.ab_key_mode);
    // The saved files stay: they are the book until a newer save replaces them, whatever happens to
    // the process before that.
    remove_file(init_marker_path);
    if (!ab.ab_sorting) ab.ab_saved_changes = ab.ab_changes;
    return loaded;
}

namespace {

// The groups of every member, one bit per group position, in an open-addressed table of twice the
// members' size: one probe or two per contact, whatever the order the contacts are met in.
class member_groups {
  public:
    explicit member_groups(const address_book& ab)
    {
        size_t members = 0;
        for (const auto& g : ab.groups)
            members += g->members.size();
        size_t size = 16;
        while (size < 2 * members)
            size *= 2;
        slots_.resize(size);
        for (size_t g = 0; g < ab.groups.size(); ++g)
            for (const ab_contact* m : ab.groups[g]->members)
                slot(m).groups |= std::uint64_t{1} << g;
    }

    // The longest positions field: every group, each position of at most two digits and a comma.
    static constexpr size_t max_text = 3 * ab_max_groups;
    static_assert(ab_max_groups < 100, "a position has at most two digits");

    // Writes the contact's positions ("1,3,") to out (max_text bytes); returns their length.
    size_t format(const ab_contact* c, char* out) const
    {
        size_t n = 0;
        std::uint64_t groups = find(c);
        for (size_t g = 1; groups; ++g, groups >>= 1) {
            if (!(groups & 1)) continue;
            if (g >= 10) out[n++] = static_cast<char>('0' + g / 10);
            out[n++] = static_cast<char>('0' + g % 10);
            out[n++] = ',';
        }
        return n;
    }

    void fetch(const ab_contact* c) const { __builtin_prefetch(&slots_[home(c)]); }

  private:
    struct entry {
        const ab_contact* contact = nullptr;
        std::uint64_t groups = 0;
    };

    size_t home(const ab_contact* c) const
    {
        auto bits = reinterpret_cast<std::uintptr_t>(c) >> 4;
        return static_cast<size_t>(bits * 0x9E3779B97F4A7C15ull >> 20) & (slots_.size() - 1);
    }

    entry& slot(const ab_contact* c)
    {
        size_t i = home(c);
        while (slots_[i].contact && slots_[i].contact != c)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i].contact = c;
        return slots_[i];
    }

    std::uint64_t find(const ab_contact* c) const
    {
        for (size_t i = home(c);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].contact == c) return slots_[i].groups;
            if (!slots_[i].contact) return 0;
        }
    }

    std::vector<entry> slots_;
};

// One line of the contacts file within the text of all lines: where it starts and how long it is,
// its line feed included, and its first 16 bytes as one big-endian number (zeros after the end), so
// that most comparisons of the sort are settled without touching the text.
struct line_span {
    unsigned __int128 head;
    std::uint32_t offset, length;
};

// The contacts in walk order (the lines a caller reads one by one come in that order).
std::vector<const ab_contact*> walk_order(const address_book& ab)
{
    std::vector<const ab_contact*> order;
    order.reserve(static_cast<size_t>(ab.ab_contact_count));
    ab_walk(ab, [&](const ab_contact& c) {
        order.push_back(&c);
        return true;
    });
    return order;
}

// Every contact, in no particular order, for the save that sorts them anyway. The nodes are taken
// from a queue that runs ahead of the one being read, so that their loads from memory overlap
// instead of waiting one after the other as a walk does; so are the contact chains.
std::vector<const ab_contact*> gather_contacts(const address_book& ab)
{
    constexpr size_t ahead = 8;
    std::vector<const ab_node*> nodes;
    std::vector<const ab_contact_list::cell*> chains;
    if (ab.index.root.sibling) nodes.push_back(ab.index.root.sibling.get());
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i + ahead < nodes.size()) __builtin_prefetch(nodes[i + ahead]);
        const ab_node* node = nodes[i];
        if (node->child) nodes.push_back(node->child.get());
        if (node->sibling) nodes.push_back(node->sibling.get());
        if (node->contacts.first) chains.push_back(node->contacts.first.get());
    }
    std::vector<const ab_contact*> out;
    out.reserve(static_cast<size_t>(ab.ab_contact_count));
    for (size_t i = 0; i < chains.size(); ++i) {
        if (i + ahead < chains.size()) __builtin_prefetch(chains[i + ahead]);
        for (const ab_contact_list::cell* c = chains[i]; c; c = c->next.get())
            out.push_back(&c->contact);
    }
    return out;
}

// Contacts are fetched twice as far ahead as their texts, whose addresses they hold.
constexpr size_t fetch_ahead = 16;

void fetch_contact(const ab_contact* c)
{
    __builtin_prefetch(c);
    __builtin_prefetch(reinterpret_cast<const char*>(c) + sizeof(ab_contact) - 1);
}

void fetch_texts(const ab_contact& c)
{
    // A short text lives inside the contact, fetched already; only the others are asked for, since
    // the processor keeps few fetches in flight.
    auto inside = [&](const std::string& s) {
        auto* p = reinterpret_cast<const char*>(s.data());
        return p >= reinterpret_cast<const char*>(&c) && p < reinterpret_cast<const char*>(&c + 1);
    };
    for (const std::string* s : {&c.key, &c.other, &c.description})
        if (!inside(*s)) __builtin_prefetch(s->data());
}

// The line's first 16 bytes, its line feed left out and zeros after its end.
unsigned __int128 line_head(const char* line, size_t length)
{
    unsigned __int128 head = 0;
    for (size_t i = 0; i < 16; ++i)
        head = head << 8 | (i + 1 < length ? static_cast<unsigned char>(line[i]) : 0u);
    return head;
}

// Appends the contact's line (key^|^other^|^description^|^positions^|^ and a line feed, the first
// two swapped for a sort) to `all`, sized once and copied in.
line_span append_line(const ab_contact& c, bool swapped, const member_groups& groups, std::string& all)
{
    char positions[member_groups::max_text];
    size_t positions_size = groups.format(&c, positions);
    std::string_view fields[] = {swapped ? c.other : c.key, swapped ? c.key : c.other, c.description,
                                 std::string_view(positions, positions_size)};
    size_t at = all.size(), length = 1;
    for (std::string_view f : fields)
        length += f.size() + sep.size();
    all.resize(at + length);
    char* out = all.data() + at;
    for (std::string_view f : fields) {
        out = std::copy(f.begin(), f.end(), out);
        out = std::copy(sep.begin(), sep.end(), out);
    }
    *out = '\n';
    const char* line = all.data() + at;
    return {line_head(line, length), static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length)};
}

// Appends every contact's line (its line feed included) in the list's order to `all`, one span each.
void collect_lines(const std::vector<const ab_contact*>& order, const address_book& ab, bool swapped, std::string& all,
                   std::vector<line_span>& spans)
{
    const member_groups groups(ab);
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 2 * fetch_ahead < order.size()) fetch_contact(order[i + 2 * fetch_ahead]);
        if (i + fetch_ahead < order.size()) {
            fetch_texts(*order[i + fetch_ahead]);
            groups.fetch(order[i + fetch_ahead]);
        }
        spans.push_back(append_line(*order[i], swapped, groups, all));
    }
}

// The line's text without its line feed: what the sort compares.
std::string_view line_body(const std::string& all, const line_span& span)
{
    return std::string_view(all).substr(span.offset, span.length - 1);
}

// The contacts file of a save or sort: every contact's line, in the byte order of the shell's sort
// in the C locale (each record compared without its final line feed, so a description's continuation
// lines stay with their first line). The heads order the lines as their texts do, since a zero byte
// after the end sorts like the end itself; equal heads fall back to the texts.
struct sorted_lines {
    std::string all;
    std::vector<line_span> spans;
    std::vector<std::string_view> pieces() const
    {
        std::vector<std::string_view> out;
        out.reserve(spans.size());
        for (const auto& span : spans)
            out.push_back(std::string_view(all).substr(span.offset, span.length));
        return out;
    }
};

sorted_lines sorted_contact_lines(const address_book& ab, bool swapped)
{
    sorted_lines lines;
    std::string& all = lines.all;
    lines.spans.reserve(static_cast<size_t>(ab.ab_contact_count));
    all.reserve(static_cast<size_t>(ab.ab_contact_count) * 80);
    collect_lines(gather_contacts(ab), ab, swapped, all, lines.spans);
    std::sort(lines.spans.begin(), lines.spans.end(), [&](const line_span& a, const line_span& b) {
        if (a.head != b.head) return a.head < b.head;
        return line_body(all, a) < line_body(all, b);
    });
    return lines;
}

} // namespace

std::vector<std::string> ab_contact_lines(const address_book& ab, bool swapped)
{
    std::string all;
    std::vector<line_span> spans;
    collect_lines(walk_order(ab), ab, swapped, all, spans);
    std::vector<std::string> lines;
    lines.reserve(spans.size());
    for (const auto& span : spans)
        lines.emplace_back(all, span.offset, span.length);
    return lines;
}

std::string ab_save(address_book& ab)
{
    mkdir(instance_path(dir_path).c_str(), 0755);
    finish_interrupted_save();
    bool written = write_file(new_bootup_path, mode_text(ab.ab_key_mode), true) &&
                   write_file(new_contacts_path, sorted_contact_lines(ab, false).pieces(), true) &&
                   write_file(new_groups_path, group_text(ab), true) && write_file(commit_mark_path, "", true);
    if (!written) {
        // The last complete save stays as it is.
        for (const char* partial : {commit_mark_path, new_bootup_path, new_contacts_path, new_groups_path})
            remove_file(partial);
        return "ERROR";
    }
    sync_directory();
    commit_save();
    ab.ab_saved_changes = ab.ab_changes;
    return "SUCCESS";
}

namespace {

size_t member_total(const address_book& ab)
{
    size_t n = 0;
    for (const auto& g : ab.groups)
        n += g->members.size();
    return n;
}

} // namespace

std::string ab_sort(address_book& ab, std::string_view mode_text_arg)
{
    // Only the two modes exist; any other text would load every contact with its fields swapped.
    if (mode_text_arg != "0" && mode_text_arg != "1") return "ERROR";
    int mode = mode_text_arg == "1" ? ab_number_mode : ab_name_mode;
    if (mode == ab.ab_key_mode) return "ERROR";
    mkdir(instance_path(dir_path).c_str(), 0755);
    if (!replace_file(temp_contacts_path, sorted_contact_lines(ab, true).pieces())) return "ERROR";
    bool groups_written = ab.groups.empty() || write_file(temp_groups_path, group_text(ab));
    if (ab.groups.empty()) remove_file(temp_groups_path);
    // The load takes the new mode from sort_status: without it the swapped lines would load wrongly.
    if (!groups_written || !write_file(status_path, std::string(mode_text_arg) + "\n")) {
        remove_file(temp_contacts_path);
        remove_file(temp_groups_path);
        return "ERROR";
    }
    // The book in the new mode is built beside the old one, which stays until every contact and
    // membership is known to have come through: a sort never drops a contact.
    address_book sorted;
    sorted.ab_sorting = true;
    sorted.on_group_changed = ab.on_group_changed;
    ab_load(sorted);
    remove_file(temp_contacts_path);
    remove_file(temp_groups_path);
    if (sorted.ab_contact_count != ab.ab_contact_count || member_total(sorted) != member_total(ab)) {
        DLOG(2, "Sort to mode %d refused: %d of %d contacts, %zu of %zu memberships would remain.", mode,
             sorted.ab_contact_count, ab.ab_contact_count, member_total(sorted), member_total(ab));
        write_file(status_path, mode_text(ab.ab_key_mode));
        ab.ab_status = ab_sort_merge_refused;
        return ab.ab_status;
    }
    ab.groups = std::move(sorted.groups);
    ab.index = std::move(sorted.index);
    ab.ab_contact_count = sorted.ab_contact_count;
    ab.ab_key_mode = sorted.ab_key_mode;
    ++ab.ab_changes;
    return "SUCCESS";
}

void ab_export_csv(address_book& ab, const std::string& path)
{
    std::FILE* f = std::fopen(instance_path(path).c_str(), "w");
    if (!f) {
        DLOG(2, "Error creating the export file: [%s]", path.c_str());
        return;
    }
    std::fprintf(f, "%s,%s,%s,%s\r\n", "Firstname", "Lastname", "Description", "Phone-Number");
    ab_walk(ab, [&](const ab_contact& c) {
        export_line(ab, f, c);
        return true;
    });
    std::fclose(f);
}

pid_t start_address_book_tar()
{
    std::string program = instance_program(archive_tool);
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        DLOG(2, "Archive tool not found: [%s]", archive_tool);
        return -1;
    }
    return start_process_pid(archive_tool);
}
