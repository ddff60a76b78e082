// Names: CP437 for the programs, UTF-8 on the host, and names holding a
// control code refused.
#include <string>
#include <vector>

#include "file_fixture.h"

namespace {

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // more is the number of continuation bytes the first byte calls for, or -1 for a byte that
        // cannot start a character. C0 and C1 are left out because they could only begin overlong
        // forms, and F5 upwards because it would pass 10FFFF.
        const int more = c < 0x80 ? 0 : c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : -1;
        // The last continuation byte must lie inside the string: in "cut\xc3", i is 3 and more is
        // 1, so 4 >= 4 rejects it before s[i + k] is read.
        if (more < 0 || i + size_t(more) >= s.size())
            return false;
        // The shifted mask keeps the payload bits of the first byte: 1F, 0F and 07 for one, two
        // and three continuation bytes.
        unsigned long v = more == 0 ? c : c & (0x3f >> more);
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            v = (v << 6) | (d & 0x3f);
        }
        // Indexed by more, the smallest value that needs that length. E0 80 80 passes the byte
        // checks but gives 0, below 800, and is rejected as overlong; ED A0 80 gives D800, the
        // first surrogate.
        const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (v < least[more] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

TEST(file_names, every_printable_cp437_byte_goes_to_utf8_and_back)
{
    for (int b = 0x20; b <= 0xff; ++b) {
        // 7F is a control code, and its glyph does not come back from the host: the next test has
        // "house⌂" become "house?".
        if (b == 0x7f)
            continue;
        const std::string dos(1, static_cast<char>(b));
        const std::string host = dos_name_to_host(dos);
        EXPECT_TRUE(valid_utf8(host)) << b;
        EXPECT_EQ(host.size() == 1, b < 0x80) << b;
        // The round trip also shows that no two bytes share a host character, since a shared one
        // could come back as only one of them.
        EXPECT_EQ(dos_name_from_host(host), dos) << b;
    }
    EXPECT_EQ(dos_name_to_host("NA\x8bVE.TXT"), "NAïVE.TXT");
    EXPECT_EQ(dos_name_to_host("caf\x82"), "café");
    EXPECT_EQ(dos_name_to_host("\xe1\xff"), "ß\u00a0");
}

TEST(file_names, host_names_in_cp437_with_a_question_mark_for_what_it_lacks)
{
    // Some literals are split because a hex escape takes in every hex digit after it: "\x8b"
    // directly followed by c would be read as one longer escape.
    struct {
        std::string host;
        std::string dos;
    } cases[] = {
        {"naïve.txt", "na\x8bve.txt"},
        {"Ünïcödé", "\x9an\x8b" "c\x94" "d\x82"},
        {"日本.txt", "??.txt"},          // one "?" for each character, whatever its length
        {"😀", "?"},
        {"smile☺", "smile?"},            // the glyph of 01h: no name holds a control code
        {"house⌂", "house?"},            // 7Fh's glyph
        {"tab\tx\x7f", "tab?x?"},        // control characters of the host
        {"\xc2\x85", "?"},               // U+0085, a C1 control
        {"bad\xff", "bad?"},             // not UTF-8: "?" for each byte
        {"\xc0\xaf", "??"},              // an overlong "/"
        {"\xed\xa0\x80", "???"},         // a surrogate
        {"cut\xc3", "cut?"},             // a sequence cut short
        {"\xe2\x82", "??"},
        {"e\xcc\x81", "e?"},             // a combining accent stays apart
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string dos = dos_name_from_host(c.host);
        EXPECT_EQ(dos, c.dos) << c.host;
        EXPECT_FALSE(dos_name_has_control_code(dos)) << c.host;
        EXPECT_LE(dos.size(), c.host.size()) << c.host;
    }
}

class file_names_on_disk : public dos_files_test {};

TEST_F(file_names_on_disk, dos_names_reach_host_entries_by_their_cp437_form)
{
    standard_drives();
    // Each file holds its own name, so the text read back below tells which entry was opened.
    for (const char* name : {"naïve.txt", "Café", "ÉCOLE", "日本.txt", "bad\xff.txt", "smile☺.txt", "tab\tname"})
        write_bytes(c_root + "/" + name, name);

    struct {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\NA\x8bVE.TXT", "/naïve.txt"},      // upper case touches ASCII letters only
        {"C:\\na\x8bve.txt", "/naïve.txt"},
        {"C:\\CAF\x82", "/Café"},
        {"C:\\\x90" "cole", "/ÉCOLE"},
        {"C:\\\x82" "COLE", "/\u00e9cole"},           // é is not É: a new name
        {"C:\\??.TXT", "/日本.txt"},              // the name the program was shown
        {"C:\\BAD?.TXT", "/bad\xff.txt"},
        {"C:\\SMILE?.TXT", "/smile☺.txt"},
        {"C:\\TAB?NAME", "/tab\tname"},
        {"C:\\\x82T\x82.TXT", "/été.txt"},        // new names: lower case, in UTF-8
        {"C:\\\xe1\xff", "/ß\u00a0"},
        {"C:\\NEW\x81\\SUB", "/newü/sub"},
    };
    for (const auto& c : cases) {
        std::string host;
        ASSERT_TRUE(dos_to_host(c.dos, host)) << c.dos;
        EXPECT_EQ(host, c_root + c.host) << c.dos;
        // The file with the stray FF byte was already on disk under that name, so its path is the
        // one allowed not to be UTF-8.
        EXPECT_TRUE(valid_utf8(host.substr(c_root.size())) || c.host == "/bad\xff.txt") << c.dos;
    }
    EXPECT_EQ(read_dos("C:\\??.TXT", dos_mode::binary), "日本.txt");
    EXPECT_EQ(read_dos("C:\\NA\x8bVE.TXT", dos_mode::binary), "naïve.txt");

    // The search compares the patterns with the names as the program sees them.
    EXPECT_TRUE(dos_find_ordinary("C:\\NA?VE.TXT"));   // ï is one character
    EXPECT_TRUE(dos_find_ordinary("C:\\NA\x8b*"));
    EXPECT_TRUE(dos_find_ordinary("C:\\??.TXT"));
    EXPECT_TRUE(dos_find_ordinary("C:\\NA\x8bVE.TXT"));
    EXPECT_FALSE(dos_find_ordinary("C:\\NA???VE.TXT"));  // not the bytes of the UTF-8
}

TEST_F(file_names_on_disk, host_paths_and_current_directories_shown_in_cp437)
{
    standard_drives();
    std::filesystem::create_directories(c_root + "/Café/日本");
    EXPECT_EQ(dos_from_host(c_root + "/Café/日本"), "C:\\CAF\x82\\??");
    // No such file exists in this test, so the conversion cannot depend on finding the entry.
    EXPECT_EQ(dos_from_host(c_root + "/naïve.txt"), "C:\\NA\x8bVE.TXT");
    ASSERT_TRUE(dos_change_dir("C:\\CAF\x82\\??"));
    char buf[64];
    ASSERT_TRUE(dos_get_current_dir(buf, sizeof buf));
    EXPECT_STREQ(buf, "C:\\CAF\x82\\??");
    std::string host;
    ASSERT_TRUE(dos_to_host("X.TXT", host));
    EXPECT_EQ(host, c_root + "/Café/日本/x.txt");
    // The shown directory leads back to it.
    ASSERT_TRUE(dos_change_dir("C:\\"));
    ASSERT_TRUE(dos_change_dir(buf));
    ASSERT_TRUE(dos_to_host("X.TXT", host));
    EXPECT_EQ(host, c_root + "/Café/日本/x.txt");
}

TEST_F(file_names_on_disk, files_and_directories_made_under_names_with_accents_are_utf8)
{
    standard_drives();
    dos_file* f = dos_create("C:\\R\x82SUM\x82.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(dos_puts("text\n", f));
    ASSERT_TRUE(dos_close(f));
    EXPECT_TRUE(dos_make_dir("C:\\\x9a" "BER"));
    EXPECT_TRUE(dos_rename("C:\\R\x82SUM\x82.TXT", "C:\\\x9a" "BER\\\x84.TXT"));
    // Ü keeps its case while BER is lowered, because only ASCII letters change; the single entry
    // also shows that the rename moved the file into the directory.
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"Über"}));
    EXPECT_EQ(names_in(c_root + "/Über"), (std::vector<std::string>{"ä.txt"}));
    EXPECT_EQ(read_bytes(c_root + "/Über/ä.txt"), "text\r\n");
}

TEST_F(file_names_on_disk, a_name_holding_a_control_code_is_refused_everywhere)
{
    standard_drives();
    // A real source file makes sure that the rename below can only fail because of its new name.
    write_bytes(c_root + "/old.txt", "old");
    const std::string invalid = "Invalid name: it holds a control character";
    for (const char* bad : {"C:\\ESC.TXT\x1b\x1b", "C:\\\x01", "C:\\A\tB", "C:\\DEL\x7f", "C:\\\x1f\\X.TXT",
                            "ESC\x1b.TXT", "C:\x1b"}) {
        SCOPED_TRACE(bad);
        std::string host;
        EXPECT_FALSE(dos_to_host(bad, host));
        EXPECT_EQ(dos_error_text(), invalid);
        EXPECT_EQ(dos_create(bad, dos_mode::text), nullptr);
        EXPECT_EQ(dos_error_text(), invalid);
        EXPECT_FALSE(dos_make_dir(bad));
        EXPECT_EQ(dos_error_text(), invalid);
        EXPECT_FALSE(dos_rename("C:\\OLD.TXT", bad));
        EXPECT_EQ(dos_error_text(), invalid);
        // From here on only the refusal is checked, not the error text.
        EXPECT_EQ(dos_open(bad, dos_mode::text), nullptr);
        EXPECT_FALSE(dos_change_dir(bad));
        EXPECT_FALSE(dos_find_ordinary(bad));
        EXPECT_FALSE(dos_delete(bad));
    }
    // Neither the refused creates nor the renames and deletes may have changed the folder.
    EXPECT_EQ(names_in(c_root), (std::vector<std::string>{"old.txt"}));
    EXPECT_EQ(read_bytes(c_root + "/old.txt"), "old");
}
