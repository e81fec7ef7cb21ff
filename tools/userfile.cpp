/*
 * Turns lines of a text table into fixed-size binary user records. The table reader splits and
 * checks each line into a user_entry, and user_record lays an entry out at the offsets of
 * user_rec. Escapes are decoded after splitting and trimming, so a table can carry bytes that its
 * own syntax would otherwise consume.
 */
#include "userfile.h"

#include <cstring>
#include <sstream>

#include "users/user_rec.h"

// Cuts or pads with spaces to exactly width, with no terminator: "79" in a width of 6 gets four
// spaces. Replacing width bytes by width bytes keeps later offsets valid.
static void put_field(std::string& record, std::size_t offset, std::size_t width, const std::string& text)
{
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    record.replace(offset, width, field);
}

std::string user_record(const user_entry& user)
{
    std::string record(record_size, '\0');
    put_field(record, offsetof(user_rec, name), sizeof(user_rec::name), user.name);
    put_field(record, offsetof(user_rec, city), sizeof(user_rec::city), user.city.empty() ? "SPRINGFIELD, OR" : user.city);
    put_field(record, offsetof(user_rec, password), sizeof(user_rec::password), "SECRET");
    put_field(record, offsetof(user_rec, data_phone), sizeof(user_rec::data_phone), "555-0100");
    put_field(record, offsetof(user_rec, home_phone), sizeof(user_rec::home_phone), "555-0199");
    put_field(record, offsetof(user_rec, last_date_on), sizeof(user_rec::last_date_on), "901231");
    put_field(record, offsetof(user_rec, last_time_on), sizeof(user_rec::last_time_on), "23:59");
    // The level is stored as one raw byte, not as digits: 110 becomes 0x6E.
    record[offsetof(user_rec, security)] = static_cast<char>(user.security);
    put_field(record, offsetof(user_rec, comment1), sizeof(user_rec::comment1), "");
    put_field(record, offsetof(user_rec, comment2), sizeof(user_rec::comment2), "");
    put_field(record, offsetof(user_rec, expiration), sizeof(user_rec::expiration), user.expiration);
    record[offsetof(user_rec, del_flag)] = user.deleted ? 1 : 0;
    // The tail of the record is never read: fill it with something that
    // would show if it were.
    for (std::size_t i = sizeof(user_rec); i < record_size; ++i)
        record[i] = static_cast<char>('A' + i % 26);
    return record;
}

std::string user_record(const std::string& name, unsigned security, const std::string& expiration)
{
    user_entry user;
    user.name = name;
    user.security = security;
    user.expiration = expiration;
    return user_record(user);
}

// Turns a doubled backslash into one and \x with two hex digits into that byte: \x7C gives a |
// that does not split fields, \x20 a space that trim leaves alone. std::stoi throws when no hex
// digit follows the x, so callers must be ready to catch.
std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

static std::string trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t\r");
    // Without this return, substr would throw on a blank string.
    if (b == std::string::npos)
        return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Appends to users; on failure the entries of earlier lines stay there. Skipped lines count too,
// so the number in error matches the table.
bool read_user_table(std::istream& in, std::vector<user_entry>& users, std::string& error)
{
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string content = trim(line);
        if (content.empty() || content[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '|');)
            fields.push_back(trim(field));
        user_entry user;
        try {
            if (fields.size() < 3)
                throw std::invalid_argument("fewer than three fields");
            user.name = unescape(fields[0]);
            unsigned long level = std::stoul(fields[1]);
            if (level > 255)
                throw std::invalid_argument("level above 255");
            user.security = static_cast<unsigned>(level);
            user.expiration = unescape(fields[2]);
            // Empty or "-" means not deleted, which lets a line such as LEE|110|000000|-|SALEM
            // give a city without setting the flag.
            user.deleted = fields.size() > 3 && !fields[3].empty() && fields[3] != "-";
            if (fields.size() > 4)
                user.city = unescape(fields[4]);
        } catch (const std::exception& e) {
            error = "line " + std::to_string(number) + ": " + e.what();
            return false;
        }
        users.push_back(user);
    }
    return true;
}
