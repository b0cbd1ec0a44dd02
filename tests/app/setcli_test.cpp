// keld's settings command on a settings folder: every field that --list
// names takes a value inside its range and --get reads it back; a refused
// value leaves every file as it was; list records grow, shrink and refuse
// entries past their end; a password file others may read is refused
// before anything starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/keld_child.h"

namespace {

// One line of --list: RECORD[.FIELD] (a list's with "[N]"), its type, its default.
struct SetcliField {
    std::string record, field, type, def;
    // Set when the listed name carried "[N]"; such a field needs an entry index before it can be
    // set or read.
    bool list = false;
};

// Runs --list and splits each field line into its parts. Lines without both ": " and " = " are
// skipped, and a failed command is reported but still parsed.
std::vector<SetcliField> setcliList(const std::string &folder)
{
    const KELD_TEST_CLI r = KELD_TEST_SETTINGS(folder, {"--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<SetcliField> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": "), eq = line.find(" = ", colon);
        if (colon == std::string::npos || eq == std::string::npos) continue;   // a list's own line
        SetcliField f;
        std::string name = line.substr(0, colon);
        // In "MOS NCS List[N].ncsID" the bracket is at 12 and the dot three further on, which
        // gives record "MOS NCS List" and field "ncsID". A plain name is split at its last dot.
        const size_t list = name.find("[N].");
        const size_t dot = list != std::string::npos ? list + 3 : name.rfind('.');
        f.list = list != std::string::npos;
        f.record = name.substr(0, list != std::string::npos ? list : dot);
        f.field = name.substr(dot + 1);
        f.type = line.substr(colon + 2, eq - colon - 2);
        // May be empty: a text field can have no default, and the line then ends after " = ".
        f.def = line.substr(eq + 3);
        out.push_back(f);
    }
    return out;
}

// A value of the field's type other than its default (texts with a letter
// outside ASCII where there is room).
std::string setcliOtherValue(const SetcliField &f)
{
    // The type is a kind and, for most kinds, a range: names parted by '|' for an enum, the
    // greatest length for a text, "lo..hi" for a number.
    std::istringstream t(f.type);
    std::string kind, range;
    t >> kind >> range;
    if (kind == "bool") return f.def == "1" ? "0" : "1";
    if (kind == "ipv4") return "10.1.2.3";
    if (kind == "enum") {
        std::istringstream names(range);
        for (std::string n; std::getline(names, n, '|');)
            if (n != f.def) return n;
        // Reached only when the enum offers no name but its default; the round trip then sets the
        // same value again.
        return f.def;
    }
    if (kind == "text") {
        // The length counts characters, not UTF-8 bytes: "Zé9" is three characters in four bytes,
        // so it fits a limit of 3.
        const size_t most = std::stoul(range);
        const std::string v = most >= 3 ? "Zé9" : most == 2 ? "Zé" : "é";
        return v == f.def ? std::string(most, 'q') : v;
    }
    // Numbers take an end of their range, the upper one unless it is already the default. This
    // tries the limits themselves: for 1..65535 the value is 65535.
    const size_t dots = range.find("..");
    const std::string lo = range.substr(0, dots), hi = range.substr(dots + 2);
    return f.def == hi ? lo : hi;
}

// Every file below the folder with its bytes.
std::map<std::string, std::vector<uint8_t>> setcliFiles(const std::string &folder)
{
    // Keyed by path, so comparing two of these maps also finds files added or removed, not just
    // changed bytes. A folder that does not exist gives an empty map.
    std::map<std::string, std::vector<uint8_t>> out;
    std::error_code e;
    for (const auto &f : std::filesystem::recursive_directory_iterator(folder, e))
        if (f.is_regular_file()) out[f.path().string()] = TEST_READ_FILE(f.path().string());
    return out;
}

// Reads a whole record, a line for each field, or a single field as "RECORD.FIELD=value" and a
// newline. A status other than 0 fails the test, so this is not for reads that should be refused.
std::string setcliGet(const std::string &folder, const std::string &what)
{
    const KELD_TEST_CLI r = KELD_TEST_SETTINGS(folder, {"--get", what});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(SettingsCommand, EveryFieldOfEveryRecordRoundTrips)
{
    const std::string folder = TEST_TEMP_DIR("setcli") + "/settings";
    const std::vector<SetcliField> fields = setcliList(folder);
    // Fields per record. The keys also serve further down as the list of records to read back.
    std::map<std::string, int> records;
    for (const SetcliField &f : fields) records[f.record]++;
    for (const char *name : {"KELD Setup", "COM Setup", "ACM Setup", "KELD XMLI Settings", "MOS Settings",
                             "MOS NCS List", "KELD-MOS Settings", "MS Setup", "FTM Settings", "MPR Device Setup",
                             "MPR Emulator Setup", "MPR Server Setup"})
        EXPECT_GT(records[name], 0) << name << " is not registered";
    EXPECT_FALSE(KELD_TEST_EXISTS(folder + "/KELD Setup")) << "--list wrote a record";

    // A fresh folder: one field set, the rest of its record are the defaults.
    ASSERT_TRUE(KELD_TEST_SET(folder, {"KELD Setup.accessPort=8100"}));
    const std::string fresh = setcliGet(folder, "KELD Setup");
    for (const SetcliField &f : fields) {
        if (f.record != "KELD Setup") continue;
        // The newline belongs to the search: without it "accessPort=8100" would also be found in
        // "accessPort=81000".
        const std::string line = f.record + "." + f.field + "=" + (f.field == "accessPort" ? "8100" : f.def) + "\n";
        EXPECT_NE(fresh.find(line), std::string::npos) << line << fresh;
    }

    // Every field at once (a list's in its first entry), then read back.
    std::vector<std::string> sets, args;
    // sets[i] belongs to fields[i]; the loop that looks for overwritten fields relies on the two
    // staying in step.
    for (const SetcliField &f : fields) {
        sets.push_back(f.record + (f.list ? "[0]." : ".") + f.field + "=" + setcliOtherValue(f));
        args.insert(args.end(), {"--set", sets.back()});
    }
    const KELD_TEST_CLI set = KELD_TEST_SETTINGS(folder, args);
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("keld: written"), std::string::npos) << set.out;
    std::string got;
    for (const auto &[record, n] : records) got += setcliGet(folder, record);
    // The kinds of a players' record share its kind area: a field that
    // another kind's field wrote over comes back when set alone, each in
    // a list entry of its own (one command sets them all, one reads them).
    std::vector<std::string> alone, setArgs, getArgs;
    // Entry 0 exists from the large command above, so the extra entries of each list start at 1.
    std::map<std::string, int> nextEntry;
    for (size_t i = 0; i < sets.size(); i++) {
        const std::string &w = sets[i];
        // Read back as written, so nothing overwrote it and it needs no second try.
        if (got.find(w + "\n") != std::string::npos) continue;
        const SetcliField &f = fields[i];
        if (!f.list) {
            const std::string what = w.substr(0, w.find('='));
            EXPECT_TRUE(KELD_TEST_SET(folder, {w})) << w;
            EXPECT_EQ(setcliGet(folder, what), w + "\n") << w;
            continue;
        }
        // emplace inserts 1 only for a record not seen yet, and the increment moves it on: the
        // first field gets entry 1, the next entry 2. The numbers must have no gaps, since an
        // index past the next free entry is refused.
        const int entry = nextEntry.emplace(f.record, 1).first->second++;
        // Skips the record name and the four characters "[0].": from "MOS NCS List[0].ncsID=Zé9"
        // it keeps what follows position 16 and builds "MOS NCS List[1].ncsID=Zé9".
        const std::string one = f.record + "[" + std::to_string(entry) + "]." + w.substr(f.record.size() + 4);
        alone.push_back(one);
        setArgs.insert(setArgs.end(), {"--set", one});
        getArgs.insert(getArgs.end(), {"--get", one.substr(0, one.find('='))});
    }
    if (!alone.empty()) {
        const KELD_TEST_CLI each = KELD_TEST_SETTINGS(folder, setArgs);
        ASSERT_EQ(each.status, 0) << each.err;
        const KELD_TEST_CLI back = KELD_TEST_SETTINGS(folder, getArgs);
        ASSERT_EQ(back.status, 0) << back.err;
        for (const std::string &w : alone) EXPECT_NE(back.out.find(w + "\n"), std::string::npos) << w;
    }

    // The records are their owner's alone.
    for (const auto &[path, bytes] : setcliFiles(folder)) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << path;
    }
}

TEST(SettingsCommand, ARefusedValueChangesNoFile)
{
    const std::string folder = TEST_TEMP_DIR("setcli") + "/settings";
    // Leaves two records on disk and exactly one list entry, which the "[2]" case below depends
    // on: index 1 would append, index 2 lies past the end.
    ASSERT_TRUE(KELD_TEST_SET(folder, {"KELD Setup.accessHost=studio", "MOS NCS List[0].ncsID=NCS1"}));
    const auto before = setcliFiles(folder);
    struct Case {
        std::vector<std::string> sets;
        const char *why;   // in the refusal
    };
    const Case cases[] = {
        {{"KELD Setup.accessPort=0"}, "outside 1..65535"},
        {{"KELD Setup.accessPort=65536"}, "outside 1..65535"},
        {{"KELD Setup.accessPort=80x"}, "not a number"},
        {{"KELD XMLI Settings.http=maybe"}, "not 0 or 1"},
        {{"KELD Setup.accessKind=carrier pigeon"}, "not one of"},
        {{"MOS Settings.mosID=" + std::string(200, 'm')}, "longer than"},
        {{"KELD Setup.accessHost=日本"}, "Windows Latin 1"},
        {{"No Such Record.x=1"}, "no settings record"},
        {{"KELD Setup.noSuchField=1"}, "no field"},
        {{"MOS NCS List[2].ncsID=NCS3"}, "the list has 1 entries"},
        {{"MOS NCS List.ncsID=NCS3"}, "name an entry"},
        // one good value beside a refused one: neither is written
        {{"KELD Setup.accessPort=8200", "FTM Settings.serverTcpPort=-1"}, "outside"},
    };
    for (const Case &c : cases) {
        // The refused setting has to be the last of its case, because the expected message is
        // built from sets.back().
        SCOPED_TRACE(c.sets.back());
        std::vector<std::string> args;
        for (const std::string &s : c.sets) args.insert(args.end(), {"--set", s});
        const KELD_TEST_CLI r = KELD_TEST_SETTINGS(folder, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("keld: refused " + c.sets.back() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
        // Covers new files too: the last case must not leave an FTM Settings file behind.
        EXPECT_TRUE(setcliFiles(folder) == before) << "a file changed";
    }
}

TEST(SettingsCommand, ListEntriesAreAddedAndRemovedAndAHostBeyondThisMachineIsWarnedOf)
{
    const std::string folder = TEST_TEMP_DIR("setcli") + "/settings";
    // Set with the record that holds the list's count, in one command.
    KELD_TEST_CLI r = KELD_TEST_SETTINGS(
        folder, {"--set", "MOS NCS List[0].ncsID=NCS1", "--set", "MOS NCS List[0].lowerHost=127.0.0.1", "--set",
                 "MOS Settings.mosID=KELD", "--set", "MOS NCS List[1].ncsID=NCS2", "--set",
                 "MOS NCS List[1].upperHost=ncs.example"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole error output is compared, so the loopback lowerHost of entry 0 must raise no
    // warning of its own.
    EXPECT_EQ(r.err, "keld: warning: MOS NCS List[1].upperHost=ncs.example opens a listener to other machines\n");
    std::string got = setcliGet(folder, "MOS NCS List");
    EXPECT_NE(got.find("MOS NCS List[0].ncsID=NCS1\n"), std::string::npos) << got;
    EXPECT_NE(got.find("MOS NCS List[1].ncsID=NCS2\n"), std::string::npos) << got;
    // Never set here: a new entry starts with its defaults.
    EXPECT_NE(got.find("MOS NCS List[1].upperKind=tcpip\n"), std::string::npos) << got;
    EXPECT_EQ(setcliGet(folder, "MOS Settings.mosID"), "MOS Settings.mosID=KELD\n");

    // Removing entry 0 moves the later ones down, so NCS2 is now read at index 0 and index 1 is
    // gone.
    r = KELD_TEST_SETTINGS(folder, {"--remove", "MOS NCS List[0]"});
    ASSERT_EQ(r.status, 0) << r.err;
    got = setcliGet(folder, "MOS NCS List");
    EXPECT_NE(got.find("MOS NCS List[0].ncsID=NCS2\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("[1]"), std::string::npos) << got;
    // One entry is left, so index 1 is past the end for removing and for reading alike; both are
    // refused with status 2.
    EXPECT_EQ(KELD_TEST_SETTINGS(folder, {"--remove", "MOS NCS List[1]"}).status, 2);
    EXPECT_EQ(KELD_TEST_SETTINGS(folder, {"--get", "MOS NCS List[1]"}).status, 2);
    EXPECT_EQ(KELD_TEST_SETTINGS(folder, {"--remove", "MOS NCS List[0]"}).status, 0);
    // An empty list is no error: the read succeeds and prints nothing.
    EXPECT_EQ(setcliGet(folder, "MOS NCS List"), "");
}

TEST(SettingsCommand, APasswordFileOthersMayReadIsRefused)
{
    const std::string dir = TEST_TEMP_DIR("setcli");
    const std::string secret = "s3cret-of-the-test", file = dir + "/password";
    TEST_WRITE_FILE(file, std::vector<uint8_t>(secret.begin(), secret.end()));
    // Set explicitly so that the umask has no say; the expected message quotes this mode.
    chmod(file.c_str(), 0644);
    struct Case {
        std::vector<std::string> args;
        const char *said;
    };
    const Case cases[] = {
        {{"--logon", "Administrator", "--password-file", file}, "others may read it (mode 0644); chmod 600 it"},
        {{"--logon", "Administrator", "--password-file", dir + "/none"}, "cannot open it"},
        {{"--logon", "Administrator"}, "--logon and --password-file go together"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> argv = {KELD_BINARY, "--headless", "--settings", dir + "/station"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t pid = KELD_TEST_SPAWN(argv, dir + "/err");
        KeldGroupGuard guard{pid};
        const int status = KELD_TEST_WAIT(pid, 60);
        guard.pid = -1;
        // Any non-zero exit will do, but it must be a normal one: an end by signal fails here, and
        // so does a wait status of -1, for which WIFEXITED is false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        const auto err = TEST_READ_FILE(dir + "/err");
        const std::string text(err.begin(), err.end());
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        // The password's text must not turn up in the error output, whatever the reason for
        // refusing.
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

}  // namespace
