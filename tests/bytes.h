// Exact byte comparison for the tests, with a hex dump at the first difference.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

// Every line feed as carriage return, line feed: how the program stores text.
inline std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // A carriage return already there is not looked at, so "\r\n" comes out as "\r\r\n".
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Zero or negative times gives an empty string.
inline std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Shows up to 16 bytes before at and 16 from it on: at 20 gives bytes 4 to 35.
inline std::string hex_window(const std::string& bytes, std::size_t at)
{
    std::size_t from = at >= 16 ? at - 16 : 0;
    std::string out;
    char cell[8];
    for (std::size_t i = from; i < bytes.size() && i < at + 16; ++i) {
        // Without the cast, a byte from 0x80 up would print sign-extended where char is signed.
        std::snprintf(cell, sizeof cell, i == at ? "[%02x]" : "%02x ", static_cast<unsigned char>(bytes[i]));
        out += cell;
    }
    return out;
}

inline ::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    // If one string begins the other, at ends as the shorter length: "ab" against "abc" gives 2.
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    return ::testing::AssertionFailure()
           << "first difference at byte " << at << " (expected " << expected.size() << " bytes, got "
           << actual.size() << ")\n  expected: " << hex_window(expected, at)
           << "\n  actual:   " << hex_window(actual, at);
}

// Evaluates each argument once, as captured::bytes() needs, since it closes the sink and unlinks
// its file.
#define EXPECT_BYTES(expected, actual) EXPECT_TRUE(same_bytes((expected), (actual)))
