/*
 * Checks quote_name against a table of exact spellings, for UTF-8 names and for one-byte names,
 * and then against bash, which has to turn the quoted word back into the original bytes. Both
 * tests collect the output through one helper, whose callback appends each piece to a string.
 */
#include <string>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "bytes.h"
#include "quote.h"

static std::string quoted(const std::string& name, bool utf8)
{
    std::string out;
    // The name is passed as a C string, so it ends at its first zero byte.
    quote_name(name.c_str(), utf8,
               [](void* to, const char* bytes, std::size_t n) { static_cast<std::string*>(to)->append(bytes, n); },
               &out);
    return out;
}

TEST(QuoteName, PrintableNamesAsTheyAreOthersAsShellWords)
{
    // For example, 0x9A (octal 232) is a UTF-8 continuation byte with no lead before it: escaped
    // as \232 in the first spelling, kept as it is in the second.
    struct row {
        std::string name;
        std::string utf8;    // written where names are UTF-8
        std::string bytes;   // written where they are bytes of a one-byte code page
    } rows[] = {
        {"", "", ""},
        {"USERS", "USERS", "USERS"},
        {"a b\\c\"$x`;*", "a b\\c\"$x`;*", "a b\\c\"$x`;*"},
        {"\xce\xa9mega \xc3\x9csers\xe4\xb8\xad \xf0\x9f\x98\x80", "\xce\xa9mega \xc3\x9csers\xe4\xb8\xad \xf0\x9f\x98\x80",
         "\xce\xa9mega \xc3\x9csers\xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"M\x9aLLER", "'M'$'\\232''LLER'", "M\x9aLLER"},
        {"NO\x1b[31mRED", "'NO'$'\\033''[31mRED'", "'NO'$'\\033''[31mRED'"},
        {"B\n", "'B'$'\\n'", "'B'$'\\n'"},
        {"\a\b\t\n\v\f\r\x01\x1f\x7f", "$'\\a\\b\\t\\n\\v\\f\\r\\001\\037\\177'", "$'\\a\\b\\t\\n\\v\\f\\r\\001\\037\\177'"},
        {"O'Malley", "'O'\\''Malley'", "'O'\\''Malley'"},
        {"'", "\\'", "\\'"},
        {"''x\x7f", "\\'\\''x'$'\\177'", "\\'\\''x'$'\\177'"},
        // C1 controls, and the bytes no well-formed UTF-8 holds.
        {"a\xc2\x9b" "b\xc2\xa0", "'a'$'\\302\\233''b\xc2\xa0'", "a\xc2\x9b" "b\xc2\xa0"},
        {"\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xff|\xc3",
         "$'\\300\\257''|'$'\\340\\200\\257''|'$'\\355\\240\\200''|'$'\\364\\220\\200\\200''|'$'\\377''|'$'\\303'",
         "\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xff|\xc3"},
        {"\xe4\xb8" "x", "$'\\344\\270''x'", "\xe4\xb8" "x"},
    };
    for (const row& c : rows) {
        EXPECT_BYTES(c.utf8, quoted(c.name, true)) << "UTF-8: " << c.name;
        EXPECT_BYTES(c.bytes, quoted(c.name, false)) << "one byte: " << c.name;
    }
}

// What bash reads back from a quoted name is the name, byte for byte.
TEST(QuoteName, BashReadsBackTheName)
{
#ifdef _WIN32
    GTEST_SKIP() << "no bash for a Windows program to start";
#else
    std::string name;
    for (int c = 1; c < 256; ++c)
        name += static_cast<char>(c);
    // In the ascending run no lead byte is followed by a continuation byte, so this tail supplies
    // the well-formed sequences: two printable characters and the C1 control U+0085.
    name += "'\xce\xa9 \xe4\xb8\xad\xc2\x85";
    char script[] = "/tmp/memroll-quote-XXXXXX";
    int fd = mkstemp(script);
    ASSERT_GE(fd, 0);
    // The script goes through a file so that the shell popen starts sees only its path; the $'...'
    // form is left to bash. With %s, printf adds no line feed of its own.
    std::string text = "printf %s " + quoted(name, true) + "\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    std::string out;
    FILE* p = popen(("bash " + std::string(script)).c_str(), "r");
    ASSERT_NE(nullptr, p);
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(0, pclose(p));
    unlink(script);
    EXPECT_BYTES(name, out);
#endif
}
