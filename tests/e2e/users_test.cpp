// kestro-users: the user file's records as the sysop sees them, and the
// records it makes, which wishly then cards.

#include "programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const std::string kUsers = KESTRO_USERS_BIN;

// A tree whose WISHLY.CFG names the host C:\BBS.
HostTree users_tree()
{
    HostTree t("users");
    write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
    return t;
}

// A row of the list: the number in 7 columns, the name, the date in
// column 50, "card" in column 60.
std::string list_row(int number, const std::string &name, const std::string &born, bool card)
{
    std::string n = std::to_string(number);
    std::string row = std::string(7 - n.size(), ' ') + n + "  " + name;
    auto columns = [&row] {
        size_t glyphs = 0;
        for (unsigned char c : row)
            glyphs += (c & 0xC0) != 0x80;
        return glyphs;
    };
    row += std::string(49 - columns(), ' ') + born;
    if (card)
        row += std::string(59 - columns(), ' ') + "card";
    return row;
}

PlainResult users(const HostTree &t, const std::vector<std::string> &args, const EnvPairs &env = {})
{
    TermOptions o = tree_options(t, env);
    o.args = args;
    return run_plain(kUsers, o);
}

} // namespace

TEST(kestro_users, lists_each_record_its_birth_date_and_who_gets_a_card_today)
{
    HostTree t = users_tree();
    std::string other = not_today();
    write_user_file(t, {{"ALICE", other}, {"BOB", today()}, {"A\x1b[2JB", other}}, 100);
    TermResult r = run_in_tree(t, kUsers);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(used_rows(r),
              (std::vector<std::string>{
                  " Number  Name                                    Born      Today",
                  list_row(1, "ALICE", other, false), list_row(2, "BOB", today(), true),
                  list_row(3, "A\u2190[2JB", other, false),
                  "        (and 100 bytes of a record cut short)", "3 records"}))
        << dump_rows(r);
}

TEST(kestro_users, adds_and_sets_records_that_wishly_then_cards)
{
    HostTree t = users_tree();
    fs::remove(user_file_path(t));
    fs::create_directories(fs::path(user_file_path(t)).parent_path());
    PlainResult made = users(t, {"add", "CAROL CARD", "today"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out,
              "Record 1: CAROL CARD, born " + today() + " (C:\\BBS\\MWORK\\USERS.DAT made)\n");
    EXPECT_EQ(users(t, {"add", "DAVE", "01/01/70"}).exit_code, 0);
    PlainResult set = users(t, {"set", "4", "EVE", today()});
    EXPECT_EQ(set.exit_code, 0);
    EXPECT_EQ(set.out, "Record 4: EVE, born " + today() + "\n");
    std::string file = read_file(user_file_path(t));
    ASSERT_EQ(file.size(), 4u * 1024);
    EXPECT_EQ(file.substr(2 * 1024, 1024), std::string(1024, '\0')); // record 3: empty
    EXPECT_EQ(file.substr(0, 11), "CAROL CARD" + std::string(1, '\0'));
    EXPECT_EQ(file.substr(1024 + 355, 9), "01/01/70" + std::string(1, '\0'));

    // wishly cards records 1 and 4, born today, and no other.
    PlainResult run = run_plain_in_tree(t, kWishly);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(display_names(t),
              (std::set<std::string>{"1.BBS", "1.ANS", "1.RIP", "4.BBS", "4.ANS", "4.RIP"}));
}

TEST(kestro_users, set_keeps_the_rest_of_a_record)
{
    HostTree t = users_tree();
    write_user_file(t, {{"ALICE", not_today()}, {"BOB", not_today()}});
    std::string before = read_file(user_file_path(t));
    // A DOS name of the file, given with -f.
    EXPECT_EQ(users(t, {"-f", t.host_dir + "\\MWORK\\USERS.DAT", "set", "2", "ROBERT", "02/29/64"})
                  .exit_code,
              0);
    std::string after = read_file(user_file_path(t));
    ASSERT_EQ(after.size(), before.size());
    std::string record = before.substr(1024, 1024);
    record.replace(0, 61, "ROBERT" + std::string(55, '\0'));
    record.replace(355, 9, "02/29/64" + std::string(1, '\0'));
    EXPECT_EQ(after.substr(0, 1024), before.substr(0, 1024));
    EXPECT_EQ(after.substr(1024), record);
}

TEST(kestro_users, refuses_what_it_cannot_do_and_says_why)
{
    const struct {
        std::vector<std::string> args;
        bool config; // WISHLY.CFG there
        int status;
        std::string said; // the first line on stderr
    } cases[] = {
        {{"add", "X", "13/01/70"},
         true,
         2,
         "kestro-users: a birth date reads MM/DD/YY (or \"today\"), not '13/01/70'"},
        {{"add", std::string(61, 'N'), "01/01/70"},
         true,
         2,
         "kestro-users: a name has 1 to 60 bytes, not 61"},
        {{"set", "0", "X", "01/01/70"},
         true,
         2,
         "kestro-users: a record number is a whole number from 1 up, not '0'"},
        {{"remove", "1"}, true, 2, "kestro-users: unknown command 'remove'"},
        {{"add", "X"}, true, 2, "kestro-users: 'add' takes 2 values"},
        {{"-C", "/nonexistent/doors"},
         true,
         2,
         "kestro-users: cannot enter the directory '/nonexistent/doors': The Directory Does Not "
         "Exist"},
        {{},
         false,
         1,
         "kestro-users: WISHLY.CFG is not in this directory; name the user file with -f FILE"},
        {{"-f", "C:\\NOWHERE\\USERS.DAT", "add", "X", "01/01/70"}, false, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        HostTree t = users_tree();
        write_user_file(t, {{"ALICE", not_today()}});
        if (!c.config)
            fs::remove(work_file(t, "WISHLY.CFG"));
        std::string before = read_file(user_file_path(t));
        PlainResult r = users(t, c.args);
        EXPECT_EQ(r.exit_code, c.status);
        std::string first = r.err.substr(0, r.err.find('\n'));
        if (!c.said.empty())
            EXPECT_EQ(first, c.said);
        else
            EXPECT_NE(first.find("C:\\NOWHERE\\USERS.DAT"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(user_file_path(t)), before);
        EXPECT_FALSE(fs::exists(t.root + "/NOWHERE"));
    }
}
