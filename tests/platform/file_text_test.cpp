// Reading and writing in text mode and untranslated.
#include <string>
#include <utility>
#include <vector>

#include "file_fixture.h"

using namespace std::string_literals;

class file_text : public dos_files_test {
protected:
    void SetUp() override
    {
        dos_files_test::SetUp();
        standard_drives();
    }
};

TEST_F(file_text, reading_drops_cr_ends_at_ctrl_z_and_passes_nul)
{
    struct {
        std::string stored, text;
    } cases[] = {
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"a\rb\r\r\nc\r", "ab\nc"},              // CR dropped wherever it stands
        {"last line", "last line"},              // no final line feed
        {"x\r\ny\x1azzz\r\n", "x\ny"},           // Ctrl-Z ends the data
        {"\x1a" "after", ""},
        {"nul\0inside\r\n"s, "nul\0inside\n"s},  // NUL reaches the caller
        {"\n\n", "\n\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        write_bytes(c_root + "/t.txt", c.stored);
        EXPECT_EQ(read_dos("C:\\T.TXT", dos_mode::text), c.text) << c.stored;
        EXPECT_EQ(read_dos("C:\\T.TXT", dos_mode::binary), c.stored) << c.stored;
    }
}

TEST_F(file_text, end_of_data_stays_at_end)
{
    write_bytes(c_root + "/t.txt", "a\x1a" "b");
    dos_file* f = dos_open("C:\\T.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_getc(f), 'a');
    EXPECT_EQ(dos_getc(f), dos_eof);
    EXPECT_EQ(dos_getc(f), dos_eof);
    EXPECT_FALSE(dos_failed(f));
    EXPECT_TRUE(dos_close(f));
}

TEST_F(file_text, line_reader_keeps_line_feed_and_takes_at_most_n_minus_1)
{
    write_bytes(c_root + "/t.txt", "abcdef\r\ngh\r\n\r\nlast");
    dos_file* f = dos_open("C:\\T.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    char buf[5];
    std::vector<std::string> pieces;
    while (dos_gets(buf, sizeof buf, f))
        pieces.push_back(buf);
    EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "ef\n", "gh\n", "\n", "last"}));
    EXPECT_FALSE(dos_gets(buf, sizeof buf, f));
    EXPECT_STREQ(buf, "");
    dos_close(f);
}

TEST_F(file_text, line_reader_with_nul_in_line)
{
    write_bytes(c_root + "/t.txt", "a\0b\r\n"s);
    dos_file* f = dos_open("C:\\T.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    char buf[16];
    ASSERT_TRUE(dos_gets(buf, sizeof buf, f));
    EXPECT_EQ(std::string(buf, 4), "a\0b\n"s);
    dos_close(f);
}

TEST_F(file_text, line_reader_with_tiny_buffers)
{
    write_bytes(c_root + "/t.txt", "ab");
    dos_file* f = dos_open("C:\\T.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    char buf[2] = {'x', 'x'};
    EXPECT_FALSE(dos_gets(buf, 1, f));  // room for the terminator only
    EXPECT_EQ(buf[0], '\0');
    EXPECT_TRUE(dos_gets(buf, 2, f));
    EXPECT_STREQ(buf, "a");
    dos_close(f);
}

TEST_F(file_text, writing_stores_lf_as_cr_lf_and_adds_nothing)
{
    dos_file* f = dos_create("C:\\OUT.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_puts("one\ntwo", f));
    EXPECT_TRUE(dos_putc('\n', f));
    EXPECT_TRUE(dos_printf(f, "%s=%d\n", "n", 42));
    EXPECT_TRUE(dos_putc('\r', f));  // a CR of the caller's own stays
    EXPECT_TRUE(dos_putc('\x1a', f));
    EXPECT_TRUE(dos_close(f));
    EXPECT_EQ(read_bytes(c_root + "/out.txt"), "one\r\ntwo\r\nn=42\r\n\r\x1a");
}

// Lines and runs of every size around the 64 KiB the file services write
// at a time, into a buffer empty or part full: the bytes arrive in order,
// translated as the mode says, and reach the disk in pieces of 64 KiB or
// more (only the last is shorter), whether they went through the buffer or
// straight from the caller's memory.
TEST_F(file_text, lines_and_runs_of_any_size_arrive_whole_in_large_writes)
{
    constexpr size_t piece = 65536;
    const std::string big(piece + 17, 'b'), exact(piece, 'e'), lf_inside = "x\ny" + std::string(piece, 'z') + "\n";
    const struct {
        const char* what;
        dos_mode mode;
        std::vector<std::pair<bool, std::string>> writes;  // true: a line, false: dos_write
        std::string stored;
    } cases[] = {
        {"lines in text mode", dos_mode::text, {{true, "one"}, {true, ""}, {true, "a\nb"}}, "one\r\n\r\na\r\nb\r\n"},
        {"lines in binary mode", dos_mode::binary, {{true, "one"}, {true, "a\r"}}, "one\na\r\n"},
        {"a large run into an empty buffer", dos_mode::binary, {{false, big}, {true, "t"}}, big + "t\n"},
        {"a large run into a part-full buffer", dos_mode::binary, {{true, "h"}, {false, big}, {false, exact}},
         "h\n" + big + exact},
        {"a run of exactly 64 KiB", dos_mode::text, {{false, exact}, {true, "t"}}, exact + "t\r\n"},
        {"line feeds around a long run", dos_mode::text, {{false, lf_inside}, {true, exact}},
         "x\r\ny" + std::string(piece, 'z') + "\r\n" + exact + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<dos_disk_operation> ops;
        dos_record_disk_operations(&ops);
        dos_file* f = dos_create("C:\\OUT.TXT", c.mode);
        ASSERT_NE(f, nullptr);
        for (const auto& [line, text] : c.writes)
            EXPECT_TRUE(line ? dos_write_line(f, text.data(), text.size()) : dos_write(f, text.data(), text.size()));
        EXPECT_TRUE(dos_close(f));
        dos_record_disk_operations(nullptr);
        EXPECT_EQ(read_bytes(c_root + "/out.txt"), c.stored);

        std::vector<size_t> sizes;
        std::string written;
        for (const auto& op : ops)
            if (op.kind == dos_disk_operation::write) {
                sizes.push_back(op.bytes.size());
                written += op.bytes;
            }
        EXPECT_EQ(written, c.stored);
        for (size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_GE(sizes[i], piece) << "write " << i;
    }
}

// A file of some megabytes goes to the disk in steps while it is written:
// each step starts where the last ended, covers whole pages of bytes
// already written, and the sync that makes the file whole still comes
// after the last write. (The first step is always asked for; the later
// ones stop where the disk is busy, as it may be while tests run side by
// side.)
TEST_F(file_text, a_large_file_is_handed_to_the_disk_in_steps_of_written_pages)
{
    std::string line(253, 'w');
    std::string stored;
    std::vector<dos_disk_operation> ops;
    dos_record_disk_operations(&ops);
    dos_file* f = dos_create("C:\\BIG.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 12000; ++i) {
        line[0] = char('a' + i % 26);
        ASSERT_TRUE(dos_write_line(f, line.data(), line.size()));
        stored += line + "\r\n";
    }
    EXPECT_TRUE(dos_close(f));
    dos_record_disk_operations(nullptr);
    EXPECT_EQ(read_bytes(c_root + "/big.txt"), stored);

    long long written = 0, handed = 0;
    size_t steps = 0, last_write = 0, sync = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        const dos_disk_operation& op = ops[i];
        if (op.kind == dos_disk_operation::write) {
            written += static_cast<long long>(op.bytes.size());
            last_write = i;
        } else if (op.kind == dos_disk_operation::writeback) {
            ++steps;
            EXPECT_EQ(op.offset, handed) << "step " << steps;
            EXPECT_GT(op.length, 0);
            EXPECT_EQ((op.offset + op.length) % 4096, 0) << "step " << steps;
            EXPECT_LE(op.offset + op.length, written) << "step " << steps;
            handed = op.offset + op.length;
        } else if (op.kind == dos_disk_operation::sync && sync == 0) {
            sync = i;
        }
    }
    EXPECT_GE(steps, 1u);
    EXPECT_GT(sync, last_write);
}

TEST_F(file_text, untranslated_copy_is_byte_for_byte)
{
    std::string all;
    for (int i = 0; i < 3; ++i)  // bigger than any buffer, every byte value
        for (int c = 0; c < 256; ++c)
            all += char(c);
    all += "\r\n\x1a\0\n\r"s;
    all += std::string(20000, '\x1a');
    write_bytes(c_root + "/src.bin", all);

    dos_file* in = dos_open("C:\\SRC.BIN", dos_mode::binary);
    dos_file* out = dos_create("C:\\DST.BIN", dos_mode::binary);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    for (int c; (c = dos_getc(in)) != dos_eof;)
        ASSERT_TRUE(dos_putc(c, out));
    EXPECT_FALSE(dos_failed(in));
    EXPECT_TRUE(dos_close(in));
    EXPECT_TRUE(dos_close(out));
    EXPECT_EQ(read_bytes(c_root + "/dst.bin"), all);
}

TEST_F(file_text, printf_longer_than_any_buffer)
{
    std::string big(20000, 'q');
    dos_file* f = dos_create("C:\\BIG.TXT", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_printf(f, "<%s>", big.c_str()));
    EXPECT_TRUE(dos_close(f));
    EXPECT_EQ(read_bytes(c_root + "/big.txt"), "<" + big + ">");
}

TEST_F(file_text, reading_a_file_opened_for_writing_gives_end_of_data)
{
    dos_file* f = dos_create("C:\\W.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_getc(f), dos_eof);
    dos_abandon(f);
    dos_file* r = dos_open("C:\\NONE.TXT", dos_mode::text);
    EXPECT_EQ(r, nullptr);
}

TEST_F(file_text, writing_to_a_file_opened_for_reading_fails)
{
    write_bytes(c_root + "/r.txt", "keep");
    dos_file* f = dos_open("C:\\R.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(dos_putc('x', f));
    EXPECT_FALSE(dos_puts("x", f));
    EXPECT_TRUE(dos_close(f));
    EXPECT_EQ(read_bytes(c_root + "/r.txt"), "keep");
}

TEST_F(file_text, read_error_is_told_apart_from_the_end)
{
    // Reading a process's memory from address 0 fails with an I/O error.
    setenv("DOS_DRIVE_P", "/proc/self", 1);
    dos_setup();
    dos_file* f = dos_open("P:\\MEM", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_getc(f), dos_eof);
    EXPECT_TRUE(dos_failed(f));
    char buf[8];
    EXPECT_FALSE(dos_gets(buf, sizeof buf, f));
    EXPECT_TRUE(dos_close(f));

    write_bytes(c_root + "/t.txt", "");
    f = dos_open("C:\\T.TXT", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_getc(f), dos_eof);
    EXPECT_FALSE(dos_failed(f));
    dos_close(f);
}

TEST_F(file_text, block_reads_give_the_bytes_as_stored_after_what_was_buffered)
{
    std::string all;
    for (int i = 0; i < 600; ++i)  // more than the file's own buffer
        for (int c = 0; c < 256; ++c)
            all += char(c);
    write_bytes(c_root + "/src.bin", all);
    dos_file* f = dos_open("C:\\SRC.BIN", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    // A byte read singly fills the buffer; the blocks go on behind it.
    std::string got(1, char(dos_getc(f)));
    char block[1000];
    for (long n; (n = dos_read(f, block, sizeof block)) != 0;) {
        ASSERT_GT(n, 0);
        got.append(block, size_t(n));
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(dos_read(f, block, sizeof block), 0) << "the end stays the end";
    EXPECT_FALSE(dos_failed(f));
    EXPECT_TRUE(dos_close(f));
}

TEST_F(file_text, block_reads_fail_on_a_read_error_and_in_text_mode)
{
    setenv("DOS_DRIVE_P", "/proc/self", 1);
    dos_setup();
    char block[64];
    dos_file* f = dos_open("P:\\MEM", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_read(f, block, sizeof block), -1);
    EXPECT_TRUE(dos_failed(f));
    EXPECT_STREQ(dos_error_text(), std::strerror(EIO));
    dos_close(f);

    // Text mode changes the bytes, so it has no block read.
    write_bytes(c_root + "/t.txt", "a\r\n");
    f = dos_open("C:\\T.TXT", dos_mode::text);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_read(f, block, sizeof block), -1);
    dos_close(f);
    f = dos_create("C:\\W.TXT", dos_mode::binary);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_read(f, block, sizeof block), -1) << "a file being written";
    dos_abandon(f);
}

TEST_F(file_text, what_a_name_is_without_opening_it)
{
    write_bytes(c_root + "/plain.txt", "x");
    write_bytes(c_root + "/.dotted", "x");
    std::filesystem::create_directory(c_root + "/folder");
    ASSERT_EQ(mkfifo((c_root + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("plain.txt", (c_root + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("folder", (c_root + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (c_root + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop", (c_root + "/loop").c_str()), 0);
    setenv("DOS_DRIVE_D", "/dev", 1);
    dos_setup();
    dos_select_drive(2);
    const struct {
        const char* path;
        dos_entry kind;
    } cases[] = {
        {"C:\\PLAIN.TXT", dos_entry::file},
        {"plain.txt", dos_entry::file},
        {"C:\\.DOTTED", dos_entry::file},  // whatever the search makes of it
        {"C:\\LINK.TXT", dos_entry::file},
        {"C:\\FOLDER", dos_entry::directory},
        {"C:\\FOLDER\\", dos_entry::directory},
        {"C:\\", dos_entry::directory},
        {"C:\\DIRLINK", dos_entry::directory},
        {"C:\\PIPE", dos_entry::fifo},  // not waited on: nothing writes to it
        {"D:\\NULL", dos_entry::character_device},
        {"C:\\MISSING.TXT", dos_entry::none},
        {"C:\\DANGLING", dos_entry::none},
        {"C:\\MISSING\\PLAIN.TXT", dos_entry::none},
        {"C:\\PLAIN.TXT\\X", dos_entry::none},  // a file is no folder
        {"B:\\PLAIN.TXT", dos_entry::none},     // no such drive
        {"C:\\LOOP", dos_entry::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_entry_of(c.path), c.kind) << c.path;
    EXPECT_STREQ(dos_error_text(), std::strerror(ELOOP)) << "the reason of the last, unknown one";
}
