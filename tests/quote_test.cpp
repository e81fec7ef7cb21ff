#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "bytes.h"
#include "quote.h"

// Names as POSIX systems, Windows and DOS read them.
static const name_form utf8_slash = {utf8_character, '/'};
static const name_form utf8_backslash = {utf8_character, '\\'};
static const name_form bytes_backslash = {code_page_character, '\\'};

static std::string quoted(const std::string& name, const name_form& form)
{
    std::string out;
    quote_name(name.c_str(), form,
               [](void* to, const char* bytes, std::size_t n) { static_cast<std::string*>(to)->append(bytes, n); },
               &out);
    return out;
}

// The UTF-8 bytes of one code point.
static std::string utf8(char32_t code)
{
    std::string out;
    if (code < 0x80)
        return out += static_cast<char>(code);
    int n = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    out += static_cast<char>((0xF00 >> n) | (code >> 6 * (n - 1)));
    for (int i = n - 2; i >= 0; --i)
        out += static_cast<char>(0x80 | ((code >> 6 * i) & 0x3F));
    return out;
}

// Each character that means more to the shell than itself, which ls quotes
// wherever it stands in a name.
static const std::string shell_special = " !\"$&'()*;<=>?[\\^`|";

TEST(QuoteName, PrintableNamesAsTheyAreOthersAsShellWords)
{
    struct row {
        std::string name;
        std::string utf8;    // written where names are UTF-8, their folders parted by '/'
        std::string bytes;   // where they are bytes of a one-byte code page, parted by '\\' 
    } rows[] = {
        {"", "''", "''"},
        {"USERS", "USERS", "USERS"},
        // What the shell reads as itself: ~ and # past the start, { and }
        // with others, and every other sign but the special ones.
        {"0%+,-./:@]_{}~#Az", "0%+,-./:@]_{}~#Az", "0%+,-./:@]_{}~#Az"},
        {"{a", "{a", "{a"},
        {"#a", "'#a'", "'#a'"},
        {"~pcb/THANKS", "'~pcb/THANKS'", "'~pcb/THANKS'"},
        {"{", "'{'", "'{'"},
        {"}", "'}'", "'}'"},
        {"NO: Permission denied ", "'NO: Permission denied '", "'NO: Permission denied '"},
        {"a b\\c\"$x`;*", "'a b\\c\"$x`;*'", "'a b\\c\"$x`;*'"},
        {"C:\\PCB\\GEN\\THANKS", "'C:\\PCB\\GEN\\THANKS'", "C:\\PCB\\GEN\\THANKS"},
        {"LEVEL=20", "'LEVEL=20'", "'LEVEL=20'"},
        {"\xce\xa9mega_\xc3\x9csers\xe4\xb8\xad\xf0\x9f\x98\x80", "\xce\xa9mega_\xc3\x9csers\xe4\xb8\xad\xf0\x9f\x98\x80",
         "\xce\xa9mega_\xc3\x9csers\xe4\xb8\xad\xf0\x9f\x98\x80"},
        {"\xce\xa9 \xe4\xb8\xad", "'\xce\xa9 \xe4\xb8\xad'", "'\xce\xa9 \xe4\xb8\xad'"},
        {"M\x9aLLER", "'M'$'\\232''LLER'", "M\x9aLLER"},
        {"NO\x1b[31mRED", "'NO'$'\\033''[31mRED'", "'NO'$'\\033''[31mRED'"},
        {"B\n", "'B'$'\\n'", "'B'$'\\n'"},
        {"a b\n", "'a b'$'\\n'", "'a b'$'\\n'"},
        {"\a\b\t\n\v\f\r\x01\x1f\x7f", "$'\\a\\b\\t\\n\\v\\f\\r\\001\\037\\177'", "$'\\a\\b\\t\\n\\v\\f\\r\\001\\037\\177'"},
        {"O'Malley", "'O'\\''Malley'", "'O'\\''Malley'"},
        {"'", "\\'", "\\'"},
        {"''x\x7f", "\\'\\''x'$'\\177'", "\\'\\''x'$'\\177'"},
        // C1 controls, and the bytes no well-formed UTF-8 holds.
        {"a\xc2\x9b" "b\xc2\xa0", "'a'$'\\302\\233''b\xc2\xa0'", "a\xc2\x9b" "b\xc2\xa0"},
        {"\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xff|\xc3",
         "$'\\300\\257''|'$'\\340\\200\\257''|'$'\\355\\240\\200''|'$'\\364\\220\\200\\200''|'$'\\377''|'$'\\303'",
         "'\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xff|\xc3'"},
        {"\xe4\xb8" "x", "$'\\344\\270''x'", "\xe4\xb8" "x"},
        // A right-to-left override, which shows what follows it backwards,
        // and a soft hyphen, which shows as nothing.
        {"BULL\xe2\x80\xae" "TXT.EXE", "'BULL'$'\\342\\200\\256''TXT.EXE'", "BULL\xe2\x80\xae" "TXT.EXE"},
        {"THA\xc2\xad" "NKS", "'THA'$'\\302\\255''NKS'", "THA\xc2\xad" "NKS"},
    };
    for (const row& c : rows) {
        EXPECT_BYTES(c.utf8, quoted(c.name, utf8_slash)) << "UTF-8: " << c.name;
        EXPECT_BYTES(c.bytes, quoted(c.name, bytes_backslash)) << "one byte: " << c.name;
    }
    for (char special : shell_special) {
        std::string name = std::string("a") + special + "b";
        std::string shown = special == '\'' ? "'a'\\''b'" : "'" + name + "'";
        EXPECT_BYTES(shown, quoted(name, utf8_slash)) << name;
        if (special != '\\') {
            EXPECT_BYTES(shown, quoted(name, bytes_backslash)) << name;
        }
    }
}

// Where a backslash parts folders (DOS, Windows) it is shown as it is, and a
// name is quoted only for what else it holds.
TEST(QuoteName, ShowsTheSystemsSeparatorAsItIs)
{
    for (const name_form& form : {utf8_backslash, bytes_backslash}) {
        EXPECT_BYTES("C:\\PCB\\GEN\\THANKS", quoted("C:\\PCB\\GEN\\THANKS", form));
        EXPECT_BYTES("\\\\BBS\\PCB\\USERS", quoted("\\\\BBS\\PCB\\USERS", form));
        EXPECT_BYTES("'C:\\MY BBS\\USERS'", quoted("C:\\MY BBS\\USERS", form));
        EXPECT_BYTES("'C:\\PCB\\'$'\\n''USERS'", quoted("C:\\PCB\\\nUSERS", form));
    }
    EXPECT_BYTES("'C:\\PCB\\THANKS'", quoted("C:\\PCB\\THANKS", utf8_slash));
}

// The format characters and separators that make a line lie in a viewer are
// escaped in UTF-8 names, each range from its first to its last; their
// neighbours are shown as they are.
TEST(QuoteName, EscapesTheCharactersAViewerHidesOrTurnsRound)
{
    const char32_t hidden[] = {0x80,   0x9F,   0xAD,   0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2028,
                               0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068,
                               0x2069, 0xFEFF};
    const char32_t shown[] = {0xA0, 0xAC, 0xAE, 0x200A, 0x2010, 0x2027, 0x202F, 0x2065, 0x206A, 0xFEFE, 0xFF01,
                              0x10000};
    for (char32_t code : hidden) {
        std::string name = std::string("a").append(utf8(code)).append("b"), escaped;
        char octal[8];
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(name[i]));
            escaped += octal;
        }
        EXPECT_BYTES("'a'$'" + escaped + "''b'", quoted(name, utf8_slash)) << std::hex << static_cast<unsigned long>(code);
        EXPECT_BYTES(name, quoted(name, bytes_backslash)) << std::hex << static_cast<unsigned long>(code);
    }
    for (char32_t code : shown) {
        std::string name = std::string("a").append(utf8(code)).append("b");
        EXPECT_BYTES(name, quoted(name, utf8_slash)) << std::hex << static_cast<unsigned long>(code);
    }
}

#ifndef _WIN32
// The output of the command, read whole, and its exit status.
static std::string output_of(const std::string& command, int& status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return status = -1, out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    status = pclose(p);
    return out;
}
#endif

// What bash reads back from a quoted name is the name, byte for byte.
TEST(QuoteName, BashReadsBackTheName)
{
#ifdef _WIN32
    GTEST_SKIP() << "no bash for a Windows program to start";
#else
    std::string every;
    for (int c = 1; c < 256; ++c)
        every += static_cast<char>(c);
    std::vector<std::string> names = {every + "'\xce\xa9 \xe4\xb8\xad\xc2\x85", "", "~", "#x", "{", "a=b", "!x",
                                      "BULL\xe2\x80\xae" "TXT\xef\xbb\xbf\xe2\x81\xa6"};
    for (const name_form& form : {utf8_slash, bytes_backslash}) {
        char script[] = "/tmp/memroll-quote-XXXXXX";
        int fd = mkstemp(script);
        ASSERT_GE(fd, 0);
        std::string text, expected;
        for (const std::string& name : names) {
            text += "printf '%s\\0' " + quoted(name, form) + "\n";
            expected += name + '\0';
        }
        ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
        close(fd);
        int status;
        std::string out = output_of("bash " + std::string(script), status);
        EXPECT_EQ(0, status);
        unlink(script);
        EXPECT_BYTES(expected, out);
    }
#endif
}

// Of the names of ASCII characters, those that ls quotes with
// --quoting-style=shell-escape, no more and no fewer: each character alone,
// doubled, at the start, inside and at the end of a name.
TEST(QuoteName, QuotesTheAsciiNamesThatLsQuotes)
{
#ifdef _WIN32
    GTEST_SKIP() << "no ls for a Windows program to start";
#else
    char folder[] = "/tmp/memroll-ls-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::vector<std::string> names;
    for (int c = 1; c < 128; ++c) {
        if (c == '/')
            continue;
        std::string one(1, static_cast<char>(c));
        for (const std::string& name : {one, one + one, one + "a", "a" + one, "a" + one + "b"})
            if (name != "." && name != "..")
                names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "w");
        ASSERT_NE(nullptr, f) << name;
        std::fclose(f);
    }
    int status;
    std::string listed = output_of("LC_ALL=C ls -A1 --quoting-style=shell-escape " + std::string(folder), status);
    for (const std::string& name : names)
        std::remove((std::string(folder) + "/" + name).c_str());
    rmdir(folder);
    ASSERT_EQ(0, status) << "ls --quoting-style=shell-escape failed (GNU ls 8.25 or later has it)";
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(listed.substr(at, end - at));
    ASSERT_EQ(names.size(), lines.size()) << listed;
    // A name no line shows as it is was quoted: no quoted form of one of
    // these names is another of them.
    for (const std::string& name : names) {
        bool ls_quotes = std::find(lines.begin(), lines.end(), name) == lines.end();
        EXPECT_EQ(ls_quotes, quoted(name, utf8_slash) != name) << "[" << name << "]";
        if (name.find('\\') == std::string::npos) {
            EXPECT_EQ(ls_quotes, quoted(name, bytes_backslash) != name) << "[" << name << "]";
        }
    }
#endif
}
