// mkusers TABLE USERS_file: writes a USERS file from a table of users (see
// examples/sample-users.txt).
#include <fstream>
#include <iostream>

#include "userfile.h"

// The whole table is parsed before the output is opened, so a bad line leaves an existing USERS
// file untouched. Exit code 2 means wrong usage, 1 a failed read, parse or write.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mkusers TABLE USERS_file\n";
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::cerr << "mkusers: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<user_entry> users;
    std::string error;
    if (!read_user_table(table, users, error)) {
        std::cerr << "mkusers: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    for (const user_entry& user : users)
        out << user_record(user);
    // Closing flushes what is still buffered, and stream errors stick, so the one test below
    // covers each write as well as the close.
    out.close();
    if (!out) {
        std::cerr << "mkusers: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
