// Alt-S and Alt-X: the name box, the overwrite question, the .BAK backup,
// the file on disk, the exit question and the sign-off; and saves that fail.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "editor/save.h"
#include "editor_fixture.h"

namespace {

// The second codes of the two keys, 0x1F for Alt-S and 0x2D for Alt-X. press_extended() queues
// them, and the editor reads such a key as two codes: 0, then the scan code.
constexpr uint8_t alt_s = 0x1F, alt_x = 0x2D;

// The screen, the console state and the cursor at one moment.
struct screen_shot {
    // Two bytes a cell, the character and then its attribute, row after row of 80. Columns and
    // rows count from 1: row 25, column 1 starts at byte (24 * 80 + 0) * 2 = 3840.
    std::vector<uint8_t> cells;
    con_state state;
    con_cursor cursor;
    // The backend's clock in milliseconds. It tells apart two showings of the same box, one before
    // and one after a pause.
    long long clock;

    std::string text(int y, int from, int to) const
    {
        // Both ends are included, so text(25, 1, 7) gives seven characters. The row comes first
        // here, while attr() takes the column first.
        std::string s;
        for (int x = from; x <= to; ++x)
            s += static_cast<char>(cells[((y - 1) * 80 + x - 1) * 2]);
        return s;
    }
    uint8_t attr(int x, int y) const { return cells[((y - 1) * 80 + x - 1) * 2 + 1]; }
};

// The headless backend that also keeps the screen of every pause.
struct recording_backend : headless_backend {
    std::vector<std::pair<int, screen_shot>> pauses;
    // Set by the fixture, since the backend has no access to the shot() of the test. It must be
    // set before the first delay(): calling an empty std::function throws.
    std::function<screen_shot()> shoot;
    void delay(int milliseconds) override
    {
        // The shot comes before the base class handles the wait, so it holds the screen the user
        // would look at during the pause, with the clock as it stood when the pause began.
        pauses.emplace_back(milliseconds, shoot());
        headless_backend::delay(milliseconds);
    }
};

// Compares the window's edges, the attribute and the cursor position field by field; the cells and
// the cursor's shape are not part of it.
bool same_state(const con_state& a, const con_state& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.attribute == b.attribute && a.cursor_x == b.cursor_x && a.cursor_y == b.cursor_y;
}

// Changes a to z and leaves the other bytes alone, so a UTF-8 host name passes through with its
// multibyte characters whole.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Drives the editor through a recorded keyboard. A test puts files on the drive, starts the
// editor, queues all the keys and calls run_keys(), which gives nullopt when the editor still runs
// after the last key and the exit status when the program ended. What happened in between is then
// read from waits, keys.pauses and files().
class save_test : public editor_test {
protected:
    recording_backend keys;
    // An extended key takes two reads and so leaves two shots: after Alt-S, waits[0] and waits[1]
    // show the editor and waits[2] is the first read inside the box. The read that finds the queue
    // empty is recorded too, which makes waits.back() the final screen while the editor still
    // runs.
    std::vector<screen_shot> waits;  // the screen each time a key code was read

    void SetUp() override
    {
        editor_test::SetUp();
        // Both hooks are in place before con_attach() hands this backend to the console, so no key
        // read or pause goes unrecorded.
        keys.shoot = [this] { return shot(); };
        keys.before_key = [this] { waits.push_back(shot()); };
        con_attach(&keys);
    }

    screen_shot shot() const
    {
        // This points at the live screen, which the next output changes; the vector built from it
        // is a copy that stays as it is.
        const uint8_t* v = con_video_memory();
        return {std::vector<uint8_t>(v, v + screen_cells * 2), con_query(), con_hardware_cursor(), keys.clock_ms};
    }

    // --- keys ---------------------------------------------------------------

    void press(uint8_t code) { keys.push_key(code); }
    void press_extended(uint8_t scan) { keys.push_extended(scan); }
    // In the name box: erase the offered name, type another, Enter.
    void type_name(const std::string& name)
    {
        // The backspaces are counted now, when the keys are queued, not when they are read.
        // file_name must therefore already be the name the box will offer: DOC.TXT gives seven.
        // After a save that changes the name, call run_keys() before queuing another type_name().
        // An empty name leaves just the erasing and Enter.
        for (size_t i = 0; i < std::strlen(file_name); ++i)
            press(8);
        keys.push_text(name);
        press(13);
    }

    // --- the files of drive C: ---------------------------------------------------

    // Every entry of the directory, by its name in upper case: a regular
    // file's bytes, "<dir>" for a directory, "<other>" for anything else.
    std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = upper(entry.path().filename().string());
            // The host file system can hold doc.txt beside DOC.TXT. Folded to upper case the two
            // would share one key and one would vanish from the map, so a clash fails the test.
            EXPECT_EQ(all.count(name), 0u) << "two entries named " << name;
            // Asked first because is_regular_file() and is_directory() follow a link and would
            // describe its target. In this order a save that replaced a link by a file shows up as
            // a difference.
            if (entry.is_symlink())
                all[name] = "<link>";
            else if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                all[name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            } else if (entry.is_directory())
                all[name] = "<dir>";
            else
                all[name] = "<other>";
        }
        return all;
    }

    // Takes the row before the column and returns the earliest match, or null. The pointer leads
    // into waits and is dead once waits is cleared or grows.
    const screen_shot* first_wait_showing(int y, int x, const std::string& text) const
    {
        for (const auto& w : waits)
            if (w.text(y, x, x + static_cast<int>(text.size()) - 1) == text)
                return &w;
        return nullptr;
    }

    void expect_screen_as_at_first_wait()
    {
        // With a single shot, front() and back() would be the same one and the comparison would
        // prove nothing.
        ASSERT_GE(waits.size(), 2u);
        const screen_shot& before = waits.front();
        const screen_shot& after = waits.back();
        EXPECT_TRUE(before.cells == after.cells) << "the screen differs";
        EXPECT_TRUE(same_state(before.state, after.state)) << "window, attribute or cursor differ";
        // The position of the hardware cursor is compared but not its shape, which the dialogs may
        // leave changed.
        EXPECT_EQ(after.cursor.x, before.cursor.x);
        EXPECT_EQ(after.cursor.y, before.cursor.y);
    }
};

// --- saving ---------------------------------------------------------------------

TEST_F(save_test, same_name_keeps_the_file_as_its_backup_and_writes_the_document_anew)
{
    // An older backup is in the way on purpose: the save has to replace it with the file it is
    // about to overwrite.
    write_file("DOC.BAK", "stale backup");
    start_bytes("one\ntwo");  // LF alone and no last line end: the save writes CR LF
    press_extended(alt_s);
    press(13);

    EXPECT_EQ(run_keys(), std::nullopt);

    // DOC.BAK keeps the LF and the missing last line end of the old file. It is the former file
    // byte for byte, not the document written a second time.
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"DOC.TXT", "one\r\ntwo\r\n"}, {"DOC.BAK", "one\ntwo"}}));
    EXPECT_STREQ(file_name, "DOC.TXT");
    EXPECT_TRUE(keys.pauses.empty()) << "no question, no pause";
    expect_screen_as_at_first_wait();
}

TEST_F(save_test, name_box_offers_the_name_in_the_dialog_colours_with_an_underline_cursor)
{
    start_lines({"text"});
    press_extended(alt_s);
    press(13);
    run_keys();

    // Alt-S accounts for the first two reads and Enter for the third, so waits[2] is the box just
    // before it closes.
    ASSERT_GE(waits.size(), 3u);
    const screen_shot& box = waits[2];  // Enter, read by the field
    // The frame's corner, one bar, the 12 characters of the title and one more bar fill columns 8
    // to 22; the title itself starts in column 10, where other tests look for it.
    EXPECT_EQ(box.text(11, 8, 22), "\xC9\xCD[ FILENAME ]\xCD");
    EXPECT_EQ(box.text(11, 72, 72), "\xBB");
    EXPECT_EQ(box.text(13, 8, 8), "\xC8");
    EXPECT_EQ(box.text(13, 72, 72), "\xBC");
    EXPECT_EQ(box.attr(8, 11), 0x78);
    EXPECT_EQ(box.attr(12, 11), 0x78);
    // Columns 9 to 71 are 63 cells: one blank, the 7 characters of the name and 55 blanks.
    EXPECT_EQ(box.text(12, 9, 71), " DOC.TXT" + std::string(55, ' '));
    EXPECT_EQ(box.attr(10, 12), 0x70);
    // The field starts in column 10 and the name is 7 characters long, so the cursor stands right
    // behind it in column 17.
    EXPECT_EQ(box.cursor.x, 17);
    EXPECT_EQ(box.cursor.y, 12);
    EXPECT_TRUE(box.cursor.visible);
    EXPECT_EQ(box.cursor.start_line, 6);
    EXPECT_EQ(box.cursor.end_line, 7);
    // The row below the box and the status row are those of the editor.
    EXPECT_EQ(box.text(25, 1, 7), "DOC.TXT");
}

TEST_F(save_test, other_existing_name_asks_no_brings_the_old_name_back_yes_makes_that_file_the_backup)
{
    write_file("OTHER.TXT", "other\r\n");
    start_bytes("doc\n");
    press_extended(alt_s);
    type_name("other.txt");
    // Ignored at the question: other letters, Enter, Esc, Alt-Y, Up.
    press('x');
    press(13);
    press(27);
    // The question takes the second code of an extended key as a letter, but 0x15 and 0x48 are
    // none of Y, y, N and n, so these two keys are passed over. The overwrite_answer_test cases
    // have scan codes that do match.
    press_extended(0x15);
    press_extended(0x48);
    press('n');
    press(13);                   // the name box again: its offer is taken at once
    run_keys();

    // The first save went to DOC.TXT after the refusal.
    EXPECT_EQ(files(), (std::map<std::string, std::string>{
                           {"DOC.TXT", "doc\r\n"}, {"DOC.BAK", "doc\n"}, {"OTHER.TXT", "other\r\n"}}));
    EXPECT_STREQ(file_name, "DOC.TXT");

    // The prompt is 16 characters long from column 31, so the answer lands in columns 47 to 49,
    // which is where the pauses are checked.
    const screen_shot* question = first_wait_showing(12, 31, "Overwrite(Y/N): ");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(11, 29, 51), "\xC9" + std::string(21, '\xCD') + "\xBB");
    EXPECT_EQ(question->attr(29, 11), 0x78);
    EXPECT_EQ(question->attr(31, 12), 0x70);
    // The name box is gone from under the question.
    EXPECT_EQ(question->text(11, 8, 28), waits.front().text(11, 8, 28));
    // The comparison stops at column 28 because the question's own frame begins in column 29.
    EXPECT_EQ(question->text(12, 10, 28), waits.front().text(12, 10, 28));

    ASSERT_EQ(keys.pauses.size(), 1u);
    EXPECT_EQ(keys.pauses[0].first, 500);
    // "No " is padded to the width of "Yes".
    EXPECT_EQ(keys.pauses[0].second.text(12, 31, 49), "Overwrite(Y/N): No ");
    // After the pause the name box offers the document's name, not the refused one.
    const screen_shot& again = waits.back();
    EXPECT_EQ(again.text(25, 1, 7), "DOC.TXT");
    bool offered_again = false;
    // The clock reads 500 only after the answer's pause, which singles out the second showing of
    // the name box. Columns 10 to 18 are as wide as OTHER.TXT, so the two blanks behind DOC.TXT
    // prove that nothing of the refused name is left.
    for (const auto& w : waits)
        if (w.clock == 500 && w.text(11, 10, 21) == "[ FILENAME ]" && w.text(12, 10, 18) == "DOC.TXT  ")
            offered_again = true;
    EXPECT_TRUE(offered_again);

    // Now Y: OTHER.TXT becomes the backup; the document's own file is untouched.
    waits.clear();
    keys.pauses.clear();
    // Back to a bare LF: were the save to touch DOC.TXT as well, its bytes would turn into CR LF.
    write_file("DOC.TXT", "doc\n");
    // In lower case because that is how the editor names a new file on the host, and the host
    // tells the cases apart.
    std::filesystem::remove(dir / "doc.bak");
    press_extended(alt_s);
    type_name("OTHER.TXT");
    press('Y');
    run_keys();

    EXPECT_EQ(files(), (std::map<std::string, std::string>{
                           {"DOC.TXT", "doc\n"}, {"OTHER.TXT", "doc\r\n"}, {"OTHER.BAK", "other\r\n"}}));
    EXPECT_STREQ(file_name, "OTHER.TXT");
    ASSERT_EQ(keys.pauses.size(), 1u);
    EXPECT_EQ(keys.pauses[0].first, 500);
    EXPECT_EQ(keys.pauses[0].second.text(12, 47, 49), "Yes");
    // The status row has taken over the new name, padded to its columns, with the cursor still at
    // the start of the document.
    EXPECT_EQ(waits.back().text(25, 1, 30), "OTHER.TXT     ROW:1  COL:1    ");
}

// One way of answering the overwrite question, and whether it must count as yes.
struct answer_case {
    const char* name;
    std::vector<int> answer;  // one code, or 0 and a scan code
    bool yes;
};

class overwrite_answer_test : public save_test, public ::testing::WithParamInterface<answer_case> {};

TEST_P(overwrite_answer_test, answers_by_letter_or_by_the_second_code_of_an_extended_key)
{
    write_file("OTHER.TXT", "other\r\n");
    start_bytes("doc\r\n");
    press_extended(alt_s);
    type_name("OTHER.TXT");
    // The codes go in raw; a leading 0 makes the next one the second half of an extended key, just
    // as press_extended() would queue it.
    for (int code : GetParam().answer)
        press(static_cast<uint8_t>(code));
    // A refusal leads back to the name box, which still offers DOC.TXT. The erasing therefore
    // matches although file_name is read here, before any key has been processed.
    if (!GetParam().yes)
        type_name("");  // the name box again: emptied, the save is off
    EXPECT_EQ(run_keys(), std::nullopt);
    // No code is left over, so the answer consumed both halves of an extended key.
    EXPECT_TRUE(keys.keys.empty());

    if (GetParam().yes) {
        EXPECT_EQ(files(), (std::map<std::string, std::string>{
                               {"DOC.TXT", "doc\r\n"}, {"OTHER.TXT", "doc\r\n"}, {"OTHER.BAK", "other\r\n"}}));
        EXPECT_STREQ(file_name, "OTHER.TXT");
    } else {
        // The document already has CR LF ends, so a needless save would leave DOC.TXT looking the
        // same; it would give itself away by a DOC.BAK.
        EXPECT_EQ(files(), (std::map<std::string, std::string>{{"DOC.TXT", "doc\r\n"}, {"OTHER.TXT", "other\r\n"}}));
        EXPECT_STREQ(file_name, "DOC.TXT");
    }
    ASSERT_EQ(keys.pauses.size(), 1u);
    EXPECT_EQ(keys.pauses[0].first, 500);
    EXPECT_EQ(keys.pauses[0].second.text(12, 47, 49), GetParam().yes ? "Yes" : "No ");
}

// The scan codes are chosen for their value as characters: 0x59 is Y, 0x79 is y, 0x6E is n and
// 0x4E is N. The exit question is different and ignores these same keys.
INSTANTIATE_TEST_SUITE_P(answers, overwrite_answer_test,
                         ::testing::Values(answer_case{"Y", {'Y'}, true}, answer_case{"y", {'y'}, true},
                                           answer_case{"shift_f6", {0, 0x59}, true},
                                           answer_case{"scan_79", {0, 0x79}, true},
                                           answer_case{"N", {'N'}, false}, answer_case{"n", {'n'}, false},
                                           answer_case{"alt_f7", {0, 0x6E}, false},
                                           answer_case{"scan_4e", {0, 0x4E}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(save_test, new_name_asks_nothing_makes_no_backup_and_deletes_a_stale_one)
{
    // A backup without its file. NEW.TXT does not exist yet, so nothing can take this one's place,
    // and leaving it would pair the new file with a backup that never belonged to it.
    write_file("NEW.BAK", "stale");
    start_bytes("doc\r\n");
    press_extended(alt_s);
    type_name("new.txt");
    run_keys();

    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"DOC.TXT", "doc\r\n"}, {"NEW.TXT", "doc\r\n"}}));
    EXPECT_STREQ(file_name, "NEW.TXT");
    EXPECT_TRUE(keys.pauses.empty());
    EXPECT_EQ(first_wait_showing(12, 31, "Overwrite"), nullptr);
}

TEST_F(save_test, name_without_extension_gets_bak_added_for_its_backup)
{
    start_bytes("new\r\n", "README");
    // Rewritten after the editor has loaded it, so the document and the disk differ without any
    // typing. The backup must then hold what was on the disk, "old", and not what was loaded.
    write_file("README", "old\r\n");
    press_extended(alt_s);
    press(13);
    run_keys();
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"README", "new\r\n"}, {"README.BAK", "old\r\n"}}));
}

// A host name with characters the PC's code page lacks shows them as ?:
// that is the file's own name, not a pattern.
TEST_F(save_test, a_name_shown_with_question_marks_saves_its_own_file)
{
    write_file("\u65e5\u672c.txt", "old\r\n");
    // The editor gets the name as it would show it, and the check of the document below proves
    // that this name led to the right host file before anything is saved.
    start_editor_with_name("??.TXT");
    ASSERT_EQ(document(), std::vector<std::string>{"old"});
    // Typed at the start of the text, so a save that reaches the file turns "old" into "xold".
    press('x');
    press_extended(alt_s);
    press(13);
    run_keys();
    EXPECT_EQ(read_file("\u65e5\u672c.txt"), "xold\r\n");
    EXPECT_STREQ(file_name, "??.TXT");
    EXPECT_EQ(first_wait_showing(11, 10, "Cannot write"), nullptr) << "no failure box";
}

TEST_F(save_test, backup_replaces_the_extension_of_the_last_path_component_only)
{
    // The dot must be looked for behind the last backslash: cutting SUB.DIR\DOC at its only dot
    // would give SUB.BAK. With several dots in the name the last one counts, so A.B.C becomes
    // a.b.bak.
    const struct {
        const char* name;         // the document's name, saved under itself
        const char* host;         // its file under drive C:
        const char* host_backup;  // where the file being replaced must go (new host names are lower case)
    } cases[] = {
        {"SUB.DIR\\DOC", "SUB.DIR/DOC", "SUB.DIR/doc.bak"},
        {"SUB.DIR\\DOC.TXT", "SUB.DIR/DOC.TXT", "SUB.DIR/doc.bak"},
        {"A.B.C", "A.B.C", "a.b.bak"},
        {"C:\\SUB\\NOTES.LOG", "SUB/NOTES.LOG", "SUB/notes.bak"},
        {".\\DOC.TXT", "DOC.TXT", "doc.bak"},
        {"SUB\\..\\DOC.TXT", "DOC.TXT", "doc.bak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty drive and a fresh editor; otherwise the count of entries
        // below would include leftovers of the case before.
        reset_editor_state();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path(), ignored);
        std::filesystem::create_directories(dir / "SUB.DIR");
        std::filesystem::create_directories(dir / "SUB");
        write_file(c.host, "old\r\n");
        start_editor_with_name(c.name);
        ASSERT_EQ(document(), std::vector<std::string>{"old"});
        // line_buffer is where store_line() takes its text from, so filling it and then calling
        // store_line(0) replaces the first line without going through the keyboard.
        std::snprintf(line_buffer, sizeof line_buffer, "%s", "new");
        store_line(0);
        press_extended(alt_s);
        press(13);
        run_keys();
        EXPECT_EQ(read_file(c.host), "new\r\n");
        EXPECT_EQ(read_file(c.host_backup), "old\r\n");
        // The recursive walk counts folders too: SUB.DIR, SUB, the document and its backup make 4.
        // A stray temporary file would make it 5.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            ++entries;
        EXPECT_EQ(entries, 4u) << "the two folders, the document and its backup, nothing else";
    }
}

TEST_F(save_test, bak_document_is_written_and_leaves_no_backup)
{
    // The backup's name would be the document's own name here, so the old bytes cannot be kept.
    // The bare LF in the file shows afterwards that it really was rewritten.
    start_bytes("memo\n", "MEMO.BAK");
    press_extended(alt_s);
    press(13);
    run_keys();
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"MEMO.BAK", "memo\r\n"}}));
    EXPECT_STREQ(file_name, "MEMO.BAK");
}

TEST_F(save_test, lower_case_typed_name_is_the_same_name)
{
    start_bytes("doc\n");
    press_extended(alt_s);
    // Were the names compared with their case, this would count as another existing file and bring
    // up the overwrite question; the empty list of pauses shows that none was asked.
    type_name("doc.txt");
    run_keys();
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"DOC.TXT", "doc\r\n"}, {"DOC.BAK", "doc\n"}}));
    EXPECT_STREQ(file_name, "DOC.TXT");
    EXPECT_TRUE(keys.pauses.empty());
}

TEST_F(save_test, another_way_of_writing_the_own_path_asks_and_then_saves_as_for_the_same_name)
{
    start_bytes("doc\n");
    press_extended(alt_s);
    // The typed name is compared as text, not as a place on the disk, so this spelling counts as
    // another existing file and the question comes up. The backup still comes out right: DOC.TXT
    // is the file replaced, and DOC.BAK gets its bytes.
    type_name("C:\\DOC.TXT");
    press('y');
    run_keys();
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"DOC.TXT", "doc\r\n"}, {"DOC.BAK", "doc\n"}}));
    EXPECT_STREQ(file_name, "C:\\DOC.TXT");
}

TEST_F(save_test, offered_name_longer_than_the_field_saves_whole)
{
    // 120 characters: more than max_len, and past column 80 in the field.
    const std::string name = std::string(116, 'L') + ".TXT";
    start_bytes("long\n", name);
    press_extended(alt_s);
    press('x');  // dropped: the text is over max_len already
    press(13);
    run_keys();
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{name, "long\r\n"},
                                                           {std::string(116, 'L') + ".BAK", "long\n"}}));
    EXPECT_STREQ(file_name, name.c_str());
    // The field showed the name on from column 10, the rest on the next row.
    const screen_shot* field = first_wait_showing(12, 10, std::string(71, 'L'));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(13, 1, 49), std::string(45, 'L') + ".TXT");
    // The name ran past the frame, which ends in column 72, so restoring just the area of the box
    // would not be enough.
    expect_screen_as_at_first_wait();
}

TEST_F(save_test, empty_name_cancels_without_a_trace)
{
    // A save under a new name deletes a stale backup; a cancelled one must not get that far.
    write_file("DOC.BAK", "stale");
    start_bytes("doc\n");
    const auto before = files();
    press_extended(alt_s);
    type_name("");
    run_keys();
    EXPECT_EQ(files(), before);
    EXPECT_STREQ(file_name, "DOC.TXT");
    expect_screen_as_at_first_wait();
}

TEST_F(save_test, save_document_tells_its_caller_what_happened)
{
    start_bytes("doc\n");
    // Here save_document() is called directly, without the editor's loop. The screen is saved
    // before each call, and the keys are queued first because the call returns only when its
    // dialogs are over.
    save_screen();
    press(13);
    EXPECT_EQ(save_document(), save_result::saved);
    save_screen();
    type_name("");
    EXPECT_EQ(save_document(), save_result::cancelled);
    // Created in lower case and typed in upper case: the name is still found, and being a
    // directory it makes the save fail.
    std::filesystem::create_directory(dir / "sub");
    save_screen();
    type_name("SUB");
    press(' ');  // the error box
    EXPECT_EQ(save_document(), save_result::failed);
    EXPECT_TRUE(keys.keys.empty());
}

TEST_F(save_test, wildcard_name_is_refused_with_a_message)
{
    // Something for the pattern to match: even so there must be no overwrite question, and this
    // file must stay as it is.
    write_file("A.TXT", "a");
    start_bytes("doc\n");
    const auto before = files();
    press_extended(alt_s);
    type_name("*.TXT");
    press(' ');
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_EQ(files(), before);
    EXPECT_STREQ(file_name, "DOC.TXT");
    EXPECT_NE(first_wait_showing(10, 10, "[ ERROR ]"), nullptr);
    EXPECT_EQ(first_wait_showing(12, 31, "Overwrite"), nullptr);
}

// A document whose saved file the editor could not open again is not
// saved: the failure box says why and where, before any name is asked
// for, and nothing on disk changes.
TEST_F(save_test, a_document_the_editor_could_not_open_again_is_not_written)
{
    // The last 510 characters load as two lines of 255, which fills the editor: 13998 + 2 = 14000.
    // Saved, each of the two gets a line end, and a piece of 255 with a line end behind it reads
    // back as itself and one more line, hence the 14002 in the expected reason.
    std::string w510_at_the_end;
    for (int i = 0; i < 13998; ++i)
        w510_at_the_end += "x\r\n";
    w510_at_the_end += std::string(510, 'w');  // two lines of 255, each saved with a line end
    // The first three cases rest on how a Ctrl-Z is read: it ends the text, so whatever stands
    // behind it would be lost on opening the file again, be it a letter, a later line or a single
    // blank.
    const struct {
        const char* what;
        std::string file;
        std::vector<std::pair<int, std::string>> typed;  // lines set as typing would
        std::string reason;
    } cases[] = {
        {"text behind a Ctrl-Z in its line", "a\r\nb\r\n", {{1, "b\x1a" "c"}},
         "Line 2 has text after a Ctrl-Z: it could not be reopened"},
        {"a later line behind a Ctrl-Z", "a\r\nb\r\n\r\nc\r\n", {{0, "a\x1a\n\x1a"}},
         "Line 1 has text after a Ctrl-Z: it could not be reopened"},
        {"a blank behind a Ctrl-Z", "a\r\n", {{0, "a\x1a "}}, "Line 1 has text after a Ctrl-Z: it could not be reopened"},
        {"pieces of 255 that a line end follows", w510_at_the_end, {},
         "Read back it would be 14002 lines; the editor holds 14000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor_state();
        // first_wait_showing() and the screen comparison look from the first shot on, so shots of
        // an earlier case would answer for this one.
        waits.clear();
        write_file("DOC.TXT", c.file);
        start_editor_with_name("DOC.TXT");
        for (const auto& [line, text] : c.typed) {
            std::snprintf(line_buffer, sizeof line_buffer, "%s", text.c_str());
            store_line(static_cast<int16_t>(line));
        }
        // The lines were changed behind the editor's back. Without drawing them now, the first
        // shot would show the old text and the comparison at the end would fail.
        redraw_text();
        const std::vector<std::string> doc = document();
        const auto before = files();
        press_extended(alt_s);
        press(' ');  // closes the box
        EXPECT_EQ(run_keys(), std::nullopt);
        const screen_shot* box = first_wait_showing(10, 10, "[ ERROR ]");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(11, 10, 29), "Cannot write DOC.TXT");
        EXPECT_EQ(box->text(12, 10, 9 + static_cast<int>(c.reason.size())), c.reason);
        // The box shows a reason in columns 10 to 70, which is 61 characters; a longer one would
        // be cut.
        EXPECT_LE(c.reason.size(), 61u) << "what the box shows of a reason";
        EXPECT_EQ(first_wait_showing(11, 10, "[ FILENAME ]"), nullptr) << "no name was asked for";
        EXPECT_EQ(files(), before);
        EXPECT_EQ(document(), doc);
        expect_screen_as_at_first_wait();
    }
}

TEST_F(save_test, exit_yes_on_a_document_the_editor_could_not_open_again_goes_back_to_it)
{
    start_bytes("ab\r\n");
    // Two literals, because a hex escape takes in all the hex digits that follow it: written as
    // one, the b would become part of the escape.
    std::snprintf(line_buffer, sizeof line_buffer, "a\x1a" "b");
    store_line(0);
    redraw_text();
    press_extended(alt_x);
    press('y');
    press(' ');  // the failure box
    // A save that fails calls off the exit as well, so that the document is not lost. A cancelled
    // save does not, as the test with the empty name shows.
    EXPECT_EQ(run_keys(), std::nullopt) << "the editor goes on";
    EXPECT_NE(first_wait_showing(12, 10, "Line 1 has text after a Ctrl-Z"), nullptr);
    EXPECT_EQ(read_file("DOC.TXT"), "ab\r\n");
    // The failed save must leave the document marked as changed.
    EXPECT_TRUE(document_changed);
    // Without the text behind the Ctrl-Z it saves, and opens again.
    std::snprintf(line_buffer, sizeof line_buffer, "a\x1a");
    store_line(0);
    press_extended(alt_s);
    press(13);
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_EQ(read_file("DOC.TXT"), "a\x1a\r\n");
    reset_editor_state();
    // After the reset the name has to be set again, since read_document() takes the file from it.
    set_file_name("DOC.TXT");
    EXPECT_EQ(read_document().problem, load_problem::none);
    // The Ctrl-Z and the line end behind it are in the file but not in the document: reading stops
    // at the mark, and the line is just "a".
    EXPECT_EQ(document(), std::vector<std::string>{"a"});
}

// --- the file on disk --------------------------------------------------------------

struct format_case {
    const char* name;
    std::vector<std::string> lines;  // set into the document as they stand
    std::string bytes;
};

class save_format_test : public save_test, public ::testing::WithParamInterface<format_case> {};

TEST_P(save_format_test, writes_every_line_ended_by_cr_lf_and_nothing_else)
{
    start_editor_with_name("OUT.TXT");  // no file: one empty line
    const auto& lines = GetParam().lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The new document already has its one empty line, so the first text goes into that; each
        // later line needs a slot of its own before store_line() can fill it.
        if (i > 0)
            insert_line_slot(static_cast<int16_t>(i));
        std::snprintf(line_buffer, sizeof line_buffer, "%s", lines[i].c_str());
        store_line(static_cast<int16_t>(i));
    }
    view.current_line = 0;
    // last_line is the index of the last line, one less than their number. This catches a document
    // built wrongly before the file is blamed for it.
    ASSERT_EQ(last_line + 1, static_cast<int>(lines.size()));
    redraw_text();
    press_extended(alt_s);
    press(13);
    run_keys();
    // OUT.TXT did not exist, so the save created it, under a lower-case host name.
    EXPECT_EQ(read_file("out.txt"), GetParam().bytes);
}

// The case with the Ctrl-Z may be saved, unlike those refused above, because nothing but another
// Ctrl-Z and an empty line follows the first. An empty document still has one line and so gives
// one CR LF.
INSTANTIATE_TEST_SUITE_P(
    documents, save_format_test,
    ::testing::Values(format_case{"one_empty_line", {""}, "\r\n"},
                      format_case{"empty_lines_kept", {"abc", "", "de", ""}, "abc\r\n\r\nde\r\n\r\n"},
                      format_case{"typed_line_feed_becomes_a_line_end", {"a\nb"}, "a\r\nb\r\n"},
                      format_case{"typed_ctrl_z_written_as_it_stands", {"a", "b\x1a\x1a", ""}, "a\r\nb\x1a\x1a\r\n\r\n"},
                      format_case{"high_and_control_characters", {"\xe9\x82\x01\t|"}, "\xe9\x82\x01\t|\r\n"},
                      format_case{"longest_line", {std::string(255, 'w')}, std::string(255, 'w') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(save_test, saved_file_loads_back_as_the_same_document)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back("line " + std::to_string(i) + std::string(i % 7, ' '));
    start_lines(lines);
    press_extended(alt_s);
    press(13);
    run_keys();
    const std::string bytes = read_file("DOC.TXT");
    size_t ends = 0;
    for (size_t p = bytes.find("\r\n"); p != std::string::npos; p = bytes.find("\r\n", p + 2))
        ++ends;
    // One CR LF for each line and no more, which rules out an extra empty line at the end.
    EXPECT_EQ(ends, static_cast<size_t>(last_line) + 1);
    // No end mark is added behind the text.
    EXPECT_EQ(bytes.find('\x1a'), std::string::npos);
    // Clears the document held in memory, so the comparison below is with what came from the disk.
    reset_editor_state();
    std::snprintf(file_name, sizeof file_name, "DOC.TXT");
    load_document();
    EXPECT_EQ(document(), lines);
}

// --- the exit question ---------------------------------------------------------------

TEST_F(save_test, exit_question_ignores_extended_keys_and_escape_restores_screen_and_cursor)
{
    start_lines({"first line", "second line", "third line here"});
    view.cursor_x = 5;
    view.cursor_y = 3;
    // A marked block puts a highlight on the screen, so the comparison at the end covers restored
    // attributes as well as characters.
    block_begin_line = 0;
    block_begin_column = 2;
    block_end_line = 0;
    block_end_column = 6;
    redraw_text();
    const auto before = files();
    press_extended(alt_x);
    // Extended keys whose second code is that of Esc, N, Y, n or y, and others.
    for (uint8_t scan : {0x1B, 0x4E, 0x59, 0x6E, 0x79, 0x31, 0x15, 0x48})
        press_extended(scan);
    // Letters other than the answers and Enter do nothing; Esc leaves the question.
    press('x');
    press(13);
    press(27);

    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(keys.pauses.empty());
    expect_screen_as_at_first_wait();
    EXPECT_EQ(waits.back().cursor.x, 5);
    EXPECT_EQ(waits.back().cursor.y, 3);

    // The first two shots belong to the codes of Alt-X, so this is the question's first read. The
    // loop below stops one short of the end, because the last shot follows Esc and the box is gone
    // by then.
    const screen_shot& question = waits[2];
    EXPECT_EQ(question.text(2, 4, 25), "\xC9\xCD[ EXIT ]" + std::string(11, '\xCD') + "\xBB");
    EXPECT_EQ(question.text(3, 4, 25), "\xBA Save Document?     \xBA");
    EXPECT_EQ(question.text(4, 4, 25), "\xC8" + std::string(20, '\xCD') + "\xBC");
    EXPECT_EQ(question.attr(4, 2), 0x78);
    EXPECT_EQ(question.attr(6, 3), 0x70);
    // The prompt starts in column 6 and is 15 characters long with its blank, so the answer goes
    // to column 21.
    EXPECT_EQ(question.cursor.x, 21);
    EXPECT_EQ(question.cursor.y, 3);
    EXPECT_EQ(question.cursor.start_line, 6);
    EXPECT_EQ(question.cursor.end_line, 7);
    // Every wait in the question showed the box unchanged.
    for (size_t i = 2; i + 1 < waits.size(); ++i)
        EXPECT_TRUE(waits[i].cells == question.cells) << "wait " << i;
}

class exit_no_test : public save_test, public ::testing::WithParamInterface<char> {};

TEST_P(exit_no_test, no_ends_the_program_with_the_banner_and_nothing_saved)
{
    write_file("DOC.BAK", "stale");
    start_bytes("doc\n");
    const auto before = files();
    press_extended(alt_x);
    press(static_cast<uint8_t>(GetParam()));

    // The status is present and 0: the program ended, where nullopt would mean that the editor
    // still waits for keys.
    EXPECT_EQ(run_keys(), std::optional<int>(0));
    EXPECT_EQ(files(), before);
    ASSERT_EQ(keys.pauses.size(), 1u);
    // The answer no is shown for 500 ms; yes, in exit_yes_test, for 200 ms.
    EXPECT_EQ(keys.pauses[0].first, 500);
    EXPECT_EQ(keys.pauses[0].second.text(3, 6, 23), "Save Document? NO ");
    EXPECT_EQ(keys.pauses[0].second.attr(21, 3), 0x70);

    // The screen cleared in the normal colours, the window the whole screen.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            // ASSERT rather than EXPECT, so a screen that was not cleared gives one failure and
            // not one for each of 2000 cells.
            ASSERT_EQ(screen_char(x, y), ' ') << x << "," << y;
            ASSERT_EQ(screen_attr(x, y), 0x07) << x << "," << y;
        }
    const con_state end = con_query();
    EXPECT_EQ(end.bottom, 25);
    EXPECT_EQ(end.attribute, 0x07);
    EXPECT_EQ(end.cursor_x, 1);
    EXPECT_EQ(end.cursor_y, 1);
    // The underline of the exit question stays: nothing sets another shape.
    const con_cursor cursor = con_hardware_cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.start_line, 6);
    EXPECT_EQ(cursor.end_line, 7);
    // Two lines of banner, naming the editor and its package.
    const std::string& out = keys.standard_output;
    EXPECT_NE(out.find("ORV"), std::string::npos) << out;
    EXPECT_NE(out.find("ZANTIR"), std::string::npos) << out;
    // The two line ends, the second of them the very last character, make exactly two finished
    // lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_EQ(out.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(letters, exit_no_test, ::testing::Values('N', 'n'));

class exit_yes_test : public save_test, public ::testing::WithParamInterface<char> {};

TEST_P(exit_yes_test, yes_saves_through_the_name_box_and_then_ends)
{
    start_bytes("doc\n");
    press_extended(alt_x);
    press(static_cast<uint8_t>(GetParam()));
    // Enter takes the offered name, so there is no overwrite question, and the pause that shows
    // YES is the only one.
    press(13);

    EXPECT_EQ(run_keys(), std::optional<int>(0));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"DOC.TXT", "doc\r\n"}, {"DOC.BAK", "doc\n"}}));
    ASSERT_EQ(keys.pauses.size(), 1u);
    EXPECT_EQ(keys.pauses[0].first, 200);
    EXPECT_EQ(keys.pauses[0].second.text(3, 6, 23), "Save Document? YES");
    // The name box is drawn over the exit box.
    const screen_shot& box = waits.back();
    EXPECT_EQ(box.clock, 200);
    EXPECT_EQ(box.text(11, 10, 21), "[ FILENAME ]");
    EXPECT_EQ(box.text(3, 6, 23), "Save Document? YES");
    EXPECT_NE(keys.standard_output.find("ZANTIR"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(letters, exit_yes_test, ::testing::Values('Y', 'y'));

TEST_F(save_test, exit_yes_then_an_empty_name_ends_without_saving)
{
    start_bytes("doc\n");
    const auto before = files();
    press_extended(alt_x);
    press('y');
    // Cancelling the save does not cancel the exit: the program ends all the same, with the disk
    // as it was.
    type_name("");
    EXPECT_EQ(run_keys(), std::optional<int>(0));
    EXPECT_EQ(files(), before);
}

TEST_F(save_test, exit_yes_with_a_refused_overwrite_goes_back_to_the_name_box)
{
    write_file("OTHER.TXT", "other");
    start_bytes("doc\n");
    press_extended(alt_x);
    press('y');
    type_name("OTHER.TXT");
    press('n');
    // The refusal leaves file_name at DOC.TXT, and the box offers that again, so the backspaces
    // counted here are the right number.
    type_name("NEW.TXT");
    EXPECT_EQ(run_keys(), std::optional<int>(0));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{
                           {"DOC.TXT", "doc\n"}, {"OTHER.TXT", "other"}, {"NEW.TXT", "doc\r\n"}}));
}

// --- saves that fail ------------------------------------------------------------------

// Runs body in a child process, as an unprivileged user when the tests run as
// root, and returns what it reported: empty when every check held.
std::string in_unprivileged_child(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    // The child works on a copy of the whole process, with the editor's state and the queued keys,
    // so the parent sees none of its changes in memory. A failed EXPECT would be lost with it as
    // well, which is why body returns its findings as text to go through the pipe.
    const pid_t pid = fork();
    if (pid < 0)
        return "no fork";
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        // Root is not held back by permission bits, so a directory closed to writing would not
        // stop the save. The groups and the group id go first: once setuid() has given up root,
        // the process may no longer change them.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            report = "could not drop privileges";
        else {
            try {
                report = body();
            } catch (...) {
                report = "an exception left the scenario";
            }
        }
        if (write(fds[1], report.data(), report.size()) < 0) {
        }
        // _exit() skips the exit handlers and the flushing of output buffers copied from the
        // parent, which would otherwise be written twice.
        _exit(0);
    }
    // While the parent holds a write end itself, read() never reports the end of the pipe, and the
    // loop below would wait forever.
    close(fds[1]);
    std::string report;
    char buf[512];
    // Read to the end before waitpid(): a report larger than the pipe's buffer would block the
    // child while the parent waited for it to finish.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal may have written nothing. The added text keeps that from passing
    // as an empty, successful report.
    if (!WIFEXITED(status))
        report += " (the child did not end normally)";
    return report;
}

class save_failure_test : public save_test {
protected:
    // Alt-S and then Alt-X, Y onto the name (empty: the offered one), each
    // answered by the error box; the editor must still run at the end with
    // its screen, its name and every file as they were. What did not hold,
    // as text (it may run in a child process).
    std::string fail_twice(const std::string& typed, const std::string& reason)
    {
        std::ostringstream problems;
        // Copied as a string, since file_name is a buffer that a save overwrites.
        const std::string name_before = file_name;
        // Both uses run before any key is read, and type_name() counts its backspaces from the
        // current name. That suits the second use too, because the first save is expected to fail
        // and leave the name alone.
        auto enter_name = [&] {
            if (typed.empty())
                press(13);
            else
                type_name(typed);
        };
        press_extended(alt_s);
        enter_name();
        press('q');  // closes the error box, and is not typed
        press_extended(alt_x);
        press('y');
        enter_name();
        // Both codes have to be swallowed by the box; 0x48 left over would be read as the letter
        // H.
        press_extended(0x48);  // an extended key closes it too

        const auto ended = run_keys();
        if (ended)
            problems << "the program ended with status " << *ended << "; ";
        if (!keys.keys.empty())
            problems << keys.keys.size() << " key codes were not read; ";
        if (name_before != file_name)
            problems << "file_name became " << file_name << "; ";
        if (!keys.standard_output.empty())
            problems << "standard output: " << keys.standard_output << "; ";

        int boxes = 0;
        for (const auto& w : waits) {
            // Shots without the error box's title are passed over; those with it are the reads
            // made while the box was open.
            if (w.text(10, 8, 19) != "\xC9\xCD[ ERROR ]\xCD")
                continue;
            ++boxes;
            if (w.attr(8, 10) != 0x78 || w.attr(10, 12) != 0x70)
                problems << "error box colours; ";
            if (w.text(11, 10, 22) != "Cannot write ")
                problems << "error box line 1: " << w.text(11, 10, 70) << "; ";
            if (w.text(12, 10, 9 + static_cast<int>(reason.size())) != reason)
                problems << "error box reason: " << w.text(12, 10, 70) << "; ";
        }
        // A letter closes the first box, an extended key (two codes) the second.
        if (boxes != 3)
            problems << boxes << " key reads in an error box instead of 3; ";
        // The same check as expect_screen_as_at_first_wait() in most points, but written into the
        // report: an EXPECT would not reach the parent from a child process.
        if (waits.size() < 2 || waits.front().cells != waits.back().cells ||
            !same_state(waits.front().state, waits.back().state))
            problems << "the screen was not restored; ";
        // The single pause of 200 ms is the YES of the exit question. A pause of 500 ms would mean
        // that an overwrite question had been answered.
        if (keys.pauses.size() != 1 || keys.pauses[0].first != 200)
            problems << "pauses: " << keys.pauses.size() << "; ";
        return problems.str();
    }

    // The prefix is a host path such as "RO/". The two files differ, so a backup that was replaced
    // or removed before the save failed shows up.
    void make_document_with_backup(const std::string& prefix = "")
    {
        write_file(prefix + "DOC.TXT", "doc\r\nold text\r\n");
        write_file(prefix + "DOC.BAK", "older backup\r\n");
    }
};

TEST_F(save_failure_test, into_a_directory_without_write_permission)
{
    std::filesystem::create_directory(dir / "RO");
    make_document_with_backup("RO/");
    start_editor_with_name("RO\\DOC.TXT");
    // The changed line makes the document differ from its file, so a write that went through in
    // part or in whole could not go unnoticed.
    std::snprintf(line_buffer, sizeof line_buffer, "new text");
    store_line(1);
    redraw_text();
    // The child runs as another user and has to get through this directory to reach RO.
    chmod(dir.c_str(), 0755);
    // Files can be read and reached, but none can be created, renamed or removed in the directory.
    chmod((dir / "RO").c_str(), 0555);
    const auto before = files();
    const std::string report = in_unprivileged_child([&] { return fail_twice("", "Permission denied"); });
    // Writable again, so that the directory can be emptied afterwards.
    chmod((dir / "RO").c_str(), 0755);

    EXPECT_EQ(report, "");
    EXPECT_EQ(read_file("RO/DOC.TXT"), "doc\r\nold text\r\n");
    EXPECT_EQ(read_file("RO/DOC.BAK"), "older backup\r\n");
    // files() does not look into folders and shows RO as "<dir>", so its contents are checked
    // here: the two files and no temporary one beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "RO"), {}), 2);
    EXPECT_EQ(files(), before);
}

TEST_F(save_failure_test, onto_a_full_device_through_a_drive)
{
    make_document_with_backup();
    // Makes /dev the editor's drive D:, so D:\FULL is the Linux device /dev/full, on which writing
    // fails for lack of space. dos_setup() runs after the variable is set.
    setenv("DOS_DRIVE_D", "/dev", 1);
    dos_setup();
    start_editor_with_name("DOC.TXT");
    const auto before = files();
    EXPECT_EQ(fail_twice("D:\\FULL", "No space left on device"), "");
    EXPECT_EQ(files(), before);
}

TEST_F(save_failure_test, onto_a_full_device_through_a_link)
{
    make_document_with_backup();
    std::filesystem::create_symlink("/dev/full", dir / "FULL.TXT");
    start_editor_with_name("DOC.TXT");
    const auto before = files();
    EXPECT_EQ(fail_twice("FULL.TXT", "No space left on device"), "");
    EXPECT_EQ(files(), before);
    // Saving by putting a new file in the link's place would appear to work and never meet the
    // full device; the link has to be written through and still be a link.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "FULL.TXT"));
}

TEST_F(save_failure_test, under_a_name_that_is_a_directory)
{
    make_document_with_backup();
    std::filesystem::create_directory(dir / "SUBDIR");
    // The name a backup of SUBDIR would have. The deletion of a stale backup, usual for a name
    // without a file, must not happen when the save fails.
    write_file("SUBDIR.BAK", "a stale backup of that name\r\n");
    start_editor_with_name("DOC.TXT");
    const auto before = files();
    EXPECT_EQ(fail_twice("SUBDIR", "Is a directory"), "");
    EXPECT_EQ(files(), before);
}

TEST_F(save_failure_test, through_a_missing_directory)
{
    make_document_with_backup();
    start_editor_with_name("DOC.TXT");
    const auto before = files();
    EXPECT_EQ(fail_twice("NOWHERE\\DOC.TXT", "No such file or directory"), "");
    EXPECT_EQ(files(), before);
}

TEST_F(save_failure_test, onto_a_drive_that_is_not_present)
{
    make_document_with_backup();
    start_editor_with_name("DOC.TXT");
    const auto before = files();
    EXPECT_EQ(fail_twice("Q:\\DOC.TXT", "No such device"), "");
    EXPECT_EQ(files(), before);
}

TEST_F(save_failure_test, after_a_failed_save_another_name_saves_and_n_leaves)
{
    make_document_with_backup();
    std::filesystem::create_directory(dir / "SUBDIR");
    start_editor_with_name("DOC.TXT");
    press_extended(alt_x);
    press('y');
    type_name("SUBDIR");
    press(' ');
    EXPECT_EQ(run_keys(), std::nullopt);
    press_extended(alt_s);
    // Queued after run_keys() has returned. The failed save left file_name at DOC.TXT, so that is
    // what the box offers and what the backspaces erase.
    type_name("ELSE.TXT");
    EXPECT_EQ(run_keys(), std::nullopt);
    EXPECT_STREQ(file_name, "ELSE.TXT");
    EXPECT_EQ(read_file("else.txt"), "doc\r\nold text\r\n");
    press_extended(alt_x);
    press('n');
    EXPECT_EQ(run_keys(), std::optional<int>(0));
}

// Whichever single step of the file services fails, the save either
// completes or leaves every file as it was.
TEST_F(save_failure_test, a_failure_at_any_step_changes_nothing)
{
    const std::map<std::string, std::string> original{{"DOC.TXT", "doc\r\nold text\r\n"},
                                                      {"DOC.BAK", "older backup\r\n"}};
    const std::map<std::string, std::string> saved{{"DOC.TXT", "doc\r\nnew text\r\n"},
                                                   {"DOC.BAK", "doc\r\nold text\r\n"}};
    // One complete save from a fresh start, with the step of the given number failing. 0 lets all
    // of them succeed; the return value is the number of steps counted.
    auto run_once = [&](long fail_at) {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path());
        waits.clear();
        keys.pauses.clear();
        reset_editor_state();
        make_document_with_backup();
        start_editor_with_name("DOC.TXT");
        std::snprintf(line_buffer, sizeof line_buffer, "new text");
        store_line(1);
        press_extended(alt_s);
        press(13);
        press(' ');  // for an error box; typed into the text otherwise
        // Called after the document has been loaded, so the count covers the save and not the
        // opening of the file.
        dos_fail_nth_operation(fail_at);  // also starts the count
        EXPECT_EQ(run_keys(), std::nullopt);
        // Taken before the call below, which starts the count anew.
        const long counted = dos_operations_counted();
        dos_fail_nth_operation(0);
        return counted;
    };

    // A first run without a failure finds out how many steps a save has; the loop then lets each
    // of them fail in turn.
    const long steps = run_once(0);
    ASSERT_EQ(files(), saved);
    // Guards against a counter that does not count: with 0 steps the loop would test nothing and
    // still pass.
    ASSERT_GT(steps, 3);
    int failures = 0;
    for (long n = 1; n <= steps; ++n) {
        SCOPED_TRACE("step " + std::to_string(n) + " of " + std::to_string(steps) + " failing");
        run_once(n);
        if (first_wait_showing(10, 10, "[ ERROR ]") != nullptr) {
            ++failures;
            // An error box means that nothing may have changed: the document's file and the older
            // backup both have their first contents, and no other entry is left on the drive.
            EXPECT_EQ(files(), original);
            EXPECT_STREQ(file_name, "DOC.TXT");
            EXPECT_NE(first_wait_showing(12, 10, "Input/output error"), nullptr);
        } else {
            // Done; only the removal of the old backup, set aside until the
            // new file was in place, may have been what failed: it is
            // retried, and nothing stays behind.
            EXPECT_EQ(files(), saved);
        }
    }
    // If no step had led to an error box, the injected failures would not have reached the save at
    // all.
    EXPECT_GT(failures, 0);
}

}  // namespace
