/*
 * Tests the INI-style configuration store. lum_config_parse reads a file into a store,
 * lum_config_get and lum_config_set read and change entries, and lum_config_save writes the store
 * back out. The parsed helper writes text to a temporary file and parses it. A parameterized table
 * covers the grammar one rule at a time: trimming, comments, quotes, section rules, length limits
 * and which duplicate wins. Separate tests cover address stability, the save layout and failure
 * handling.
 */
#include "lum_config.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using lumtest::temp_dir;
using lumtest::write_file;

namespace {

struct parsed {
    temp_dir dir;
    lum_config store;
    explicit parsed(const std::string& text) {
        write_file(dir.file("c.conf"), text);
        EXPECT_EQ(lum_config_parse(dir.file("c.conf").c_str(), store), 0);
    }
    std::string get(const char* s, const char* k) {
        const char* v = lum_config_get(store, s, k);
        return v == nullptr ? "<none>" : v;
    }
};

struct grammar_case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
    // Together with the name generator at the end, this labels each case by its name in gtest
    // output.
    friend void PrintTo(const grammar_case& c, std::ostream* os) { *os << c.name; }
};

class ConfigGrammar : public testing::TestWithParam<grammar_case> {};

TEST_P(ConfigGrammar, ReadsValue) {
    const auto& c = GetParam();
    parsed p(c.text);
    EXPECT_EQ(p.get(c.section, c.key), c.expected);
}

// 2 + 298 = 300 characters, more than the 255 the parser takes per read, so the value keeps 253
// x's after "k=" and the remaining 45 characters are read as a separate line.
const std::string long_line = "k=" + std::string(298, 'x'); // 300 characters

// Other rules the table shows: section names match case-sensitively; ';' or '#' starts a comment
// even inside quotes, so "x;y" keeps only the text before the ';'; an unclosed quote keeps its
// quote mark; only the first '=' splits; a header without ']' is ignored and the earlier section
// goes on; a UTF-8 byte order mark spoils the first header, so its key lands in the unnamed
// section; of duplicates the first one is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigGrammar,
    testing::Values(grammar_case{"plain", "[a]\nk=v\n", "a", "k", "v"},
                    grammar_case{"trimmed", "  [ a ]  \n  k  =  v  \r\n", "a", "k", "v"},
                    grammar_case{"before_section", "k=v\n[a]\n", "", "k", "v"},
                    grammar_case{"case_sensitive_section", "[Logger]\nlevel=DEBUG\n", "logger",
                                 "level", "<none>"},
                    grammar_case{"comment_lines", "# x=1\n; y=2\n[a]\nk=v\n", "", "x", "<none>"},
                    grammar_case{"semicolon_cuts", "[a]\nk=v ; note\n", "a", "k", "v"},
                    grammar_case{"hash_cuts", "[a]\nk=v # note\n", "a", "k", "v"},
                    grammar_case{"quotes_keep_blanks", "[a]\nk=\"  v  \"\n", "a", "k", "  v  "},
                    grammar_case{"quote_with_semicolon", "[a]\nk=\"x;y\"\n", "a", "k", "\"x"},
                    grammar_case{"single_quote_kept", "[a]\nk=\"abc\n", "a", "k", "\"abc"},
                    grammar_case{"first_equals", "[a]\nk=b=c\n", "a", "k", "b=c"},
                    grammar_case{"inner_space_key", "[a]\nmy key = v\n", "a", "my key", "v"},
                    grammar_case{"empty_key", "[a]\n=v\n", "a", "", "v"},
                    grammar_case{"no_equals_ignored", "[a]\njunk\nk=v\n", "a", "junk", "<none>"},
                    grammar_case{"header_without_close", "[a]\n[b\nk=v\n", "a", "k", "v"},
                    grammar_case{"after_close_ignored", "[a] trailing\nk=v\n", "a", "k", "v"},
                    grammar_case{"empty_value", "[a]\nk=\n", "a", "k", ""},
                    grammar_case{"bom_hides_header", "\xEF\xBB\xBF[a]\nk=v\n", "", "k", "v"},
                    grammar_case{"duplicate_first_wins", "[a]\nk=1\nk=2\n", "a", "k", "1"},
                    grammar_case{"long_line_split", "[a]\n" + long_line + "\n", "a", "k",
                                 std::string(253, 'x')}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Config, LongLineRestBecomesLineOfItsOwn) {
    // 255 characters, then the remaining 45 as a second line: "x...x" without '=' is ignored,
    // but a second piece holding '=' becomes an entry.
    parsed p("[a]\nk=" + std::string(253, 'x') + "z=tail\n");
    // The first 255 characters are "k=" and 253 x's; the remaining "z=tail" is read as its own
    // line and becomes key z in section a.
    EXPECT_EQ(p.get("a", "k"), std::string(253, 'x'));
    EXPECT_EQ(p.get("a", "z"), "tail");
}

TEST(Config, LongSectionNameIsCut) {
    std::string name(70, 's');
    parsed p("[" + name + "]\nk=v\n");
    // Section names are cut to 63 characters, so the entry is found only under the cut name; set
    // with the full 70-character name matches no section and appends a second entry.
    EXPECT_EQ(p.get(name.substr(0, 63).c_str(), "k"), "v");
    EXPECT_EQ(p.get(name.c_str(), "k"), "<none>");
    ASSERT_EQ(lum_config_set(p.store, name.c_str(), "k", "w"), 0);
    EXPECT_EQ(p.store.count(), 2u); // the full name matches nothing, so it appends
}

TEST(Config, SetChangesFirstAndKeepsAddresses) {
    parsed p("[a]\nk=1\nk=2\n");
    // ref points into the store; after 200 appends, set must still rewrite that same storage, so
    // pointers from lum_config_get stay valid as the store grows, and only the first of the
    // duplicates changes.
    const char* ref = lum_config_get(p.store, "a", "k");
    for (int i = 0; i < 200; ++i)
        lum_config_set(p.store, "b", ("n" + std::to_string(i)).c_str(), "x");
    EXPECT_EQ(lum_config_set(p.store, "a", "k", "changed"), 0);
    EXPECT_STREQ(ref, "changed"); // the reference handed out earlier still shows the entry
    EXPECT_EQ(lum_config_set(p.store, nullptr, "k", "v"), -1);
    // A value given to set is cut to 255 characters, and the earlier pointer sees the cut text.
    EXPECT_EQ(lum_config_set(p.store, "a", "k", std::string(300, 'v').c_str()), 0);
    EXPECT_EQ(std::string(ref).size(), 255u);
}

TEST(Config, SaveLayoutAndRoundTrip) {
    parsed p("top=1\n[a]\nk=\"  spaced  \"\n[b]\nx=1\n");
    // Adding to a after b was written does not regroup the entries: save writes a second [a]
    // header after [b], with a blank line after each section. Quotes are dropped on save, so
    // re-parsing trims the blanks and gives "spaced".
    lum_config_set(p.store, "a", "late", "2"); // resumes section a after b
    std::string out = p.dir.file("saved.conf");
    ASSERT_EQ(lum_config_save(p.store, out.c_str()), 0);
    EXPECT_EQ(lumtest::read_file(out), "top=1\n\n[a]\nk=  spaced  \n\n[b]\nx=1\n\n[a]\nlate=2\n");
    lum_config again;
    ASSERT_EQ(lum_config_parse(out.c_str(), again), 0);
    EXPECT_STREQ(lum_config_get(again, "a", "k"), "spaced");
}

TEST(Config, SaveFailureLeavesOldFileIntact) {
    parsed p("[a]\nk=v\n");
    EXPECT_EQ(lum_config_save(p.store, (p.dir.path + "/missing/dir/c.conf").c_str()), -1);
    std::string target = p.dir.file("c.conf");
    // Without write permission on the directory, the temporary file cannot be created and save
    // fails with the target unchanged. root ignores the permission bits, so this check is skipped
    // under effective uid 0.
    chmod(p.dir.path.c_str(), 0500); // the temporary file cannot be created beside it
    if (geteuid() != 0) {
        EXPECT_EQ(lum_config_save(p.store, target.c_str()), -1);
        EXPECT_EQ(lumtest::read_file(target), "[a]\nk=v\n");
    }
    chmod(p.dir.path.c_str(), 0700);
    EXPECT_EQ(lum_config_save(p.store, target.c_str()), 0);
    // Save writes target + ".tmp." + pid first, and after a success no such file is left.
    EXPECT_FALSE(lumtest::file_exists(target + ".tmp." + std::to_string(getpid())));
}

TEST(Config, UnreadableFileFails) {
    lum_config store;
    EXPECT_EQ(lum_config_parse("/nonexistent/x.conf", store), -1);
    temp_dir d;
    // A directory path fails just as a missing file does.
    EXPECT_EQ(lum_config_parse(d.path.c_str(), store), -1); // a directory
}

TEST(Config, TrimWhitespace) {
    // All six C whitespace characters are stripped from both ends and the inner space stays; 0xA0
    // bytes are not treated as whitespace.
    char text[] = " \t\v\f\r\n a b \n";
    trim_whitespace(text);
    EXPECT_STREQ(text, "a b");
    char high[] = "\xA0x\xA0";
    trim_whitespace(high);
    EXPECT_STREQ(high, "\xA0x\xA0");
}

} // namespace
