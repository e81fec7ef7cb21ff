// Builds USERS files: 400-byte records with the fields memroll reads filled
// in and the rest given plausible content.
#pragma once

#include <istream>
#include <string>
#include <vector>

struct user_entry {
    std::string name;        // up to 25 bytes, padded with spaces
    unsigned security = 0;   // 0 to 255
    std::string expiration;  // up to 6 bytes, padded with spaces
    bool deleted = false;
    std::string city;
};

// One whole 400-byte record.
std::string user_record(const user_entry& user);
std::string user_record(const std::string& name, unsigned security, const std::string& expiration);

// Reads a table of users, one a line: name | level | expires [| deleted [| city]].
// Blank lines and lines starting with '#' are skipped; spaces around a field
// are dropped; \xNN in a field stands for that byte. False, with a message
// naming the line, on a malformed line.
bool read_user_table(std::istream& in, std::vector<user_entry>& users, std::string& error);

// Turns \xNN into the byte it names, and \\ into one backslash.
std::string unescape(const std::string& text);
