// The program's fixed texts, built up from readable pieces, to compare with
// what it writes.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"

inline std::string expected_title_box()
{
    const std::string h = "\xC4";  // single horizontal line
    return "  \xD6" + repeat(h, 14) + "[ Vantrell Knowledge Crossing Subscribers ]" + repeat(h, 13) + "\xB7\n"
           " \xDD\xC7" + repeat(h, 70) + "\xB6\n"
           " \xDD\xBA I would like to thank the following individuals for their support of \xBA\n"
           " \xDD\xBA The Vantrell Knowledge Crossing BBS.   Without their help this BBS   \xBA\n"
           " \xDD\xBA would not be what it is today!  It is truly appreciated!             \xBA\n"
           " \xDD\xD3" + repeat(h, 70) + "\xBD\n"
           " \xDB" + repeat("\xDC", 69) + "   \n\n";
}

inline std::string expected_legend()
{
    const std::string indent(14, ' ');
    return "\n" + indent + "--  UPPERCASE denotes a current membership!  --\n" + indent +
           "--  lowercase denotes membership is expired. --\n";
}

inline std::string padded(const std::string& text, std::size_t width)
{
    std::string out = text;
    out.resize(width, ' ');
    return out;
}

// Roster lines for names already in their shown case, three to a line, before
// line-end translation: a line not yet full stays open, as before the roster end.
inline std::string expected_roster_lines(const std::vector<std::string>& shown)
{
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i % 3 == 0)
            out += "    ";
        out += padded(shown[i], 25);
        if (i % 3 == 2)
            out += "\n";
    }
    return out;
}

// The whole roster section for these names: their lines, then the roster end.
inline std::string expected_roster(const std::vector<std::string>& shown)
{
    return expected_roster_lines(shown) + "\n";
}

inline std::string resource_line()
{
    return std::string(6, ' ') + "Another information resource from The Vantrell Knowledge Crossing.  ";
}

inline std::string contact_line()
{
    return padded(std::string(19, ' ') + "Data (555) 010-7346, 300 to 14400 bps, HST/V.32bis", 73);
}

inline std::string notice_line()
{
    return padded(std::string(15, ' ') + "MEMROLL (C) 1990 The Vantrell Knowledge Crossing sysops", 76);
}

inline std::string expected_banner()
{
    return std::string(7, '\n') + std::string(14, ' ') + "MEMROLL - the bulletin generator for PCBOARD  \n" +
           "\n\n\n" + resource_line() + "\n" + "\n" + contact_line() + "\n" + "\n" + notice_line() + "\n";
}

// The usage, as --help writes it: the help screen from "Syntax:" to the notice.
inline std::string expected_usage()
{
    return "Syntax:\n"
           "\nMEMROLL.EXE USERS_file BULLETIN_file security_level [title.ext] [caption.ext]\n\n\n\n"
           "Description:\n\n"
           "USERS_file...full path and filename of your PCBoard USERS file.\n"
           "BULLETIN_file...full path and filename of the BULLETIN to create.\n"
           "security_level...number from 1-255 representing the security level to search.\n"
           "title.ext and caption.ext...optional ASCII files you create.\n"
           "\n\n\n" + resource_line() + "\n" + contact_line() + "\n" + "\n" + notice_line() + "\n";
}

inline std::string expected_help()
{
    std::string help = "\n";  // built in steps: g++ 12 warns of a false overlap in "\n" + a string
    help += expected_usage();
    help += "\n\nAny key...";
    return help;
}

// The spinner characters for a scan of n records.
inline std::string expected_spinner(int n)
{
    static const char phases[] = "|/-\\";
    std::string out;
    for (int i = 0; i < n; ++i)
        out += phases[i % 4];
    return out;
}
