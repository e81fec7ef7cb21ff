#include <string>

#include <gtest/gtest.h>

#include "bytes.h"

bool fold_name_by_vector(unsigned char* to, const unsigned char* name, bool current);
bool fold_name_by_table(unsigned char* to, const unsigned char* name, bool current);

namespace {

const struct fold {
    const char* what;
    bool (*fold_name)(unsigned char*, const unsigned char*, bool);
} folds[] = {{"vector fold", fold_name_by_vector}, {"table fold", fold_name_by_table}};

// Runs one fold over a 25-byte name; false if it found a line feed.
bool folded(const fold& f, const std::string& name, bool current, std::string& out)
{
    unsigned char to[25];
    bool ok = f.fold_name(to, reinterpret_cast<const unsigned char*>(name.data()), current);
    out.assign(reinterpret_cast<const char*>(to), sizeof to);
    return ok;
}

}  // namespace

TEST(NameFold, BothFoldsGiveTheSameBytesAtTheLettersEdges)
{
    // Each byte as a current and as an expired member's name shows it: the
    // letters' neighbours and their images above 0x80 stay as they are.
    const struct row {
        unsigned char byte, current, expired;
    } rows[] = {
        {'@', '@', '@'},   {'A', 'A', 'a'},   {'Z', 'Z', 'z'},   {'[', '[', '['},   {'`', '`', '`'},
        {'a', 'A', 'a'},   {'z', 'Z', 'z'},   {'{', '{', '{'},   {0x80, 0x80, 0x80}, {0xC1, 0xC1, 0xC1},
        {0xDA, 0xDA, 0xDA}, {0xE1, 0xE1, 0xE1}, {0xFA, 0xFA, 0xFA}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00},
        {'\r', '\r', '\r'}, {' ', ' ', ' '},
    };
    constexpr std::size_t n = sizeof rows / sizeof rows[0];
    // Every row's byte at every place of the name.
    for (std::size_t shift = 0; shift < 25; ++shift) {
        std::string name, current, expired;
        for (std::size_t i = 0; i < 25; ++i) {
            const row& r = rows[(i + shift) % n];
            name += static_cast<char>(r.byte);
            current += static_cast<char>(r.current);
            expired += static_cast<char>(r.expired);
        }
        for (const fold& f : folds) {
            std::string out;
            EXPECT_TRUE(folded(f, name, true, out)) << f.what;
            EXPECT_BYTES(current, out) << f.what << ", current, shifted by " << shift;
            EXPECT_TRUE(folded(f, name, false, out)) << f.what;
            EXPECT_BYTES(expired, out) << f.what << ", expired, shifted by " << shift;
        }
    }
}

TEST(NameFold, BothFoldsFindALineFeedAnywhereInTheNameAndFoldItAll)
{
    // The roster writer puts such a name through the line-end translation
    // as the fold left it.
    for (std::size_t at = 0; at < 25; ++at) {
        std::string name = "Ab Cd Ef Gh Ij Kl Mn Op Qr";
        name.resize(25);
        name[at] = '\n';
        for (const fold& f : folds)
            for (bool current : {true, false}) {
                std::string out, shown = name;
                for (char& c : shown)
                    if (current && c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
                    else if (!current && c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
                EXPECT_FALSE(folded(f, name, current, out)) << f.what << ", line feed at byte " << at;
                EXPECT_BYTES(shown, out) << f.what << (current ? ", current" : ", expired") << ", line feed at byte "
                                         << at;
            }
    }
}
