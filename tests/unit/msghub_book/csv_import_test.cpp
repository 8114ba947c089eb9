// The CSV import: column maps, quoting, the checking pass with its markers, and skipped lines.
#include "msghub/book/address_book_files.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/csv_import.h"

#include "book_test_helpers.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

namespace {

const char* const upload = "/var/run/AddressBook.csv";

// Rows come in walk order, so comparing two results checks the order as well as the contents. The
// callback returns true to keep the walk going.
std::vector<std::string> book_rows(const address_book& ab)
{
    std::vector<std::string> rows;
    ab_walk(ab, [&](const ab_contact& c) {
        rows.push_back(pair_of(ab, c) + "|" + c.description);
        return true;
    });
    return rows;
}

TEST(CsvImport, ImportsTheMappedColumns)
{
    // Line n of the map belongs to the nth field (first name, last name, number, description) and
    // gives its column counted from 1, with 0 for a field the file lacks. "2\n0\n1\n0\n" thus
    // reads the first name from column 2 and the number from column 1.
    struct import_case {
        const char* what;
        const char* map;
        std::string csv;
        std::vector<std::string> rows;
    };
    // Names are joined from first and last name with a blank. In the doubled-quote case "a""b" is
    // unquoted to a"b, the quote left over becomes a blank, and the name ends as "Bo a b". In the
    // last case, 60 letters are cut to 49.
    const std::vector<import_case> cases = {
        {"quoted fields, a comma inside quotes",
         "1\n2\n3\n4\n",
         "Firstname,Lastname,Phone-Number,Description\r\n\"Ann\",\"Lee\",+123,\"desk, left\"\r\n",
         {"Ann Lee|+123|desk, left"}},
        {"number first, no last name", "2\n0\n1\n0\n", "+123,Ann,ignored\n", {"Ann|+123|"}},
        {"a fifth column is ignored", "1\n2\n3\n4\n", "Bo,Li,+1,d,e,f\n", {"Bo Li|+1|d"}},
        {"doubled quotes are one quote, then blanked", "1\n2\n3\n4\n", "Bo,\"a\"\"b\",+1,x\n", {"Bo a b|+1|x"}},
        {"a number without digits skips the line", "1\n2\n3\n4\n", "Bo,Li,n/a,x\nCy,Wu,+2,y\n", {"Cy Wu|+2|y"}},
        {"a known contact does not stop the import",
         "1\n2\n3\n4\n",
         "Bo,Li,+1,x\nBo,Li,+1,again\nCy,Wu,+2,y\n",
         {"Bo Li|+1|x", "Cy Wu|+2|y"}},
        // A field that would break the book's record skips its line; the others are imported.
        {"separators and control characters skip the line",
         "1\n2\n3\n4\n",
         "Mal^|^+15550000666^|^evil^|^,Lory,+15552220001,d1\nEve]|[,x,+2,d\nTab,x,+3,a\tb\nSam,Wu,+4^|,d\n"
         "Ok,x,+5,d\n",
         {"Ok x|+5|d"}},
        {"short lines are skipped, long names cut",
         "1\n0\n2\n0\n",
         "\nx\n" + std::string(60, 'n') + ",+1\n",
         {std::string(49, 'n') + "|+1|"}},
    };
    for (const auto& c : cases) {
        temp_root root;
        root.write_file("/var/run/csv_frmt.dat", c.map);
        root.write_file(upload, c.csv);
        address_book ab;
        parse_csv(ab, upload);
        EXPECT_EQ(book_rows(ab), c.rows) << c.what;
        // None of these lines counts as an empty field, so a skipped line must not leave the
        // marker that goes with a refused file.
        EXPECT_FALSE(root.exists("/var/tmp/csv_empty_err")) << c.what;
    }
}

TEST(CsvImport, ABadLineAnywhereRefusesTheWholeFile)
{
    struct refusal_case {
        const char* what;
        std::string csv;
        const char* marker;
        const char* reason;
    };
    const std::vector<refusal_case> cases = {
        {"empty number on the third line", "Ann,Lee,+1,d\nBo,Li,+2,d\nCy,Wu,,d\n", "/var/tmp/csv_empty_err",
         "line 3: the mobile number is empty\n"},
        {"empty first name", "Ann,Lee,+1,d\n,Li,+2,d\n", "/var/tmp/csv_empty_err", "line 2: the first name is empty\n"},
        {"first name led by a blank, after a header and a short line",
         "Firstname,Lastname,Phone-Number,Description\r\n\nAnn,Lee,+1,d\n Bo,Li,+2,d\n", "/var/tmp/csv_lsp_err",
         "line 4: the first name begins with a blank\n"},
        {"number led by a blank", "Ann,Lee, +1,d\n", "/var/tmp/csv_lsp_err",
         "line 1: the mobile number begins with a blank\n"},
    };
    for (const auto& c : cases) {
        temp_root root;
        root.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n");
        root.write_file(upload, c.csv);
        address_book ab;
        EXPECT_TRUE(parse_csv(ab, upload).refused) << c.what;
        // Good lines ahead of the bad one must not be added either, so the whole file has to be
        // checked before the first insert.
        EXPECT_EQ(ab.ab_contact_count, 0) << c.what;
        EXPECT_EQ(root.read_file(c.marker), c.reason) << c.what;
        // After a refusal the upload reads back as empty, and the next check expects no import
        // report, so the marker is what tells the outcome.
        EXPECT_EQ(root.read_file(upload), "") << c.what;
        EXPECT_FALSE(root.exists("/var/run/csv_import_report")) << c.what;
    }
}

// The export, imported into an empty book with the default map, gives the same book: its header sets
// the columns, and fields holding commas are quoted.
TEST(CsvImport, AnExportComesBackAsTheSameBook)
{
    for (int mode : {ab_name_mode, ab_number_mode}) {
        temp_root root;
        address_book before;
        ab_set_key_mode(before, mode);
        // The names cover one word, two, three, and one holding a comma. The import joins first
        // and last name with a blank again, so the full name survives wherever the export divides
        // it.
        const std::vector<std::array<std::string, 3>> contacts = {
            {"Frank O'Neil", "+1 555 123 0033", "has, comma"},
            {"Ann", "+15550001", ""},
            {"Mary Ann Smith", "+15550002", "desk 4, left; back"},
            {"Bob, Jr", "+15550003", "x"},
        };
        // ab_insert takes the key first, so name and number change places in number mode.
        for (const auto& [name, number, description] : contacts)
            mode == ab_name_mode ? ab_insert(before, name, number, description)
                                 : ab_insert(before, number, name, description);
        ab_export_csv(before, "/var/run/QMX_Address_Book.csv");
        // The export puts the description before the number, while the default map expects the
        // number third. Without the header setting the columns, the two fields would be read the
        // wrong way round.
        EXPECT_NE(root.read_file("/var/run/QMX_Address_Book.csv").find("Frank,O'Neil,\"has, comma\",+1 555 123 0033\r\n"),
                  std::string::npos);
        root.write_file(upload, root.read_file("/var/run/QMX_Address_Book.csv"));
        root.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n"); // the default map, which the header overrides
        address_book after;
        // The mode has to match that of the first book, as the two row lists are compared in walk
        // order.
        ab_set_key_mode(after, mode);
        csv_import_report r = parse_csv(after, upload);
        EXPECT_FALSE(r.refused);
        EXPECT_EQ(r.added, 4);
        EXPECT_EQ(r.skipped, 0) << "the header is not a contact";
        EXPECT_EQ(book_rows(after), book_rows(before)) << "mode " << mode;
    }
}

TEST(CsvImport, CountsWhatItAddedSkippedAndFoundTwice)
{
    temp_root root;
    root.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n");
    // In order: Ann is added, Bo is skipped for having no digit, "ANN lee" repeats the first line
    // ignoring case, Cy is added, and Old One is already in the book. That makes 2 + 1 + 2 = 5
    // lines.
    root.write_file(upload, "Ann,Lee,+1,d\nBo,Li,n/a,x\nANN,lee,+1,again\nCy,Wu,+2,y\nOld,One,+9,z\n");
    address_book ab;
    ab_insert(ab, "Old One", "+9", "");
    csv_import_report r = parse_csv(ab, upload);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.duplicates, 2);
    EXPECT_EQ(root.read_file("/var/run/csv_import_report"), "added=2\nskipped=1\nduplicates=2\n");
    // One contact held before and two added; the duplicate with description "z" does not count
    // again.
    EXPECT_EQ(ab.ab_contact_count, 3);
    // At the default level the import logs its summary, not a line per contact.
    std::string log = root.syslog();
    EXPECT_EQ(log.find("Adding Addressbook entry"), std::string::npos) << log;
    EXPECT_NE(log.find("2 added, 1 skipped without a digit in the number, 2 duplicates"), std::string::npos) << log;
}

// An import that would pass the book's 20000 contacts changes nothing and says how many fit; one that
// fits exactly goes in whole.
TEST(CsvImport, AnImportPastAFullBookIsRefusedWhole)
{
    // The file brings 20000 - 6 = 19994 contacts. With 7 held there is room for 19993, one too
    // few; with 6 held the room is exactly 19994.
    for (int held : {7, 6}) {
        temp_root root;
        address_book ab;
        for (int i = 0; i < held; ++i)
            ab_insert(ab, "Held " + std::to_string(i), "+1" + std::to_string(i), "");
        std::string csv;
        // Each name is new both to the file and to the book, so no duplicate lowers the number of
        // contacts that would be added. The empty description is allowed.
        for (int i = 0; i < ab_max_contacts - 6; ++i)
            csv += "C" + std::to_string(i) + ",X,+2" + std::to_string(i) + ",\n";
        root.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n");
        root.write_file(upload, csv);
        csv_import_report r = parse_csv(ab, upload);
        if (held == 7) {
            EXPECT_TRUE(r.refused);
            // The contacts held before must still be there, and none of the 19993 that would have
            // fitted may have gone in.
            EXPECT_EQ(ab.ab_contact_count, 7);
            EXPECT_EQ(root.read_file("/var/tmp/csv_full_err"),
                      "the book holds 7 contacts and has room for 19993 more; the file would add 19994\n");
        } else {
            EXPECT_FALSE(r.refused);
            EXPECT_EQ(r.added, ab_max_contacts - 6);
            EXPECT_EQ(ab.ab_contact_count, ab_max_contacts);
            EXPECT_FALSE(root.exists("/var/tmp/csv_full_err"));
        }
    }
}

TEST(CsvImport, NumberModeKeysByNumberAndNoMapImportsNothing)
{
    temp_root root;
    root.write_file(upload, "Ann,Lee,+1,d\n");
    address_book ab;
    parse_csv(ab, upload);
    EXPECT_EQ(ab.ab_contact_count, 0);
    // Without a map the upload stays as it was, unlike after a refusal, and the second import
    // below reads that same file.
    EXPECT_EQ(root.read_file(upload), "Ann,Lee,+1,d\n");

    root.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n");
    ab_set_key_mode(ab, ab_number_mode);
    parse_csv(ab, upload);
    // Finding the contact by "+1" shows that the number has become the key, although the file
    // still lists the name first.
    ASSERT_NE(ab_find(ab, "+1"), nullptr);
    EXPECT_EQ(book_rows(ab), (std::vector<std::string>{"Ann Lee|+1|d"}));
}

TEST(CsvImport, ColumnMapIgnoresColumnsBeyondTheFourRead)
{
    temp_root root;
    // The first name is put in column 9 and the last name in -1, neither of which is read. The
    // number is in column 1 and the description in column 2, and the fifth line of the map has no
    // field to belong to.
    root.write_file("/var/run/csv_frmt.dat", "9\n-1\n1\n2\n3\n");
    csv_import_state csv;
    ASSERT_EQ(fill_column_locations(csv), 0);
    // The map is turned round here: the index is the column counted from 0 and the value is the
    // field it feeds. Column 0 feeds field 2, the number, column 1 feeds field 3, the description,
    // and -2 marks a column that feeds nothing.
    EXPECT_EQ(csv.csv_file_column_id, (std::array<int, max_csv_cols>{2, 3, -2, -2}));
    parse_required_fields(csv, "+1,desc,unused,more\n");
    EXPECT_EQ(csv.fields[csv_mobile_number], "+1");
    EXPECT_EQ(csv.fields[csv_description], "desc");
    // A field without a usable column stays empty and does not pick up text from "unused" or
    // "more".
    EXPECT_EQ(csv.fields[csv_first_name], "");
}

} // namespace
