#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "sys/sys.h"

namespace fs = std::filesystem;

// Two spellings of a bulletin path that does not exist yet must be known as
// one place before anything is created there.
TEST(SamePlace, ComparesFolderAndNameWhetherOrNotTheFileExists)
{
    fs::path dir = fs::temp_directory_path() / ("memroll-same-place-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    const std::string d = dir.string();
    struct row {
        std::string path, other;
        bool same;
    } rows[] = {
        {d + "/NEW", d + "/NEW", true},
        {d + "/NEW", d + "/./NEW", true},
        {d + "/NEW", d + "/sub/../NEW", true},
        {d + "/NEW", d + "/OTHER", false},
        {d + "/NEW", d + "/sub/NEW", false},
#ifdef _WIN32
        {d + "/NEW", d + "/new", true},              // names ignore case
        {d + "/NEW", d + "/missing/../NEW", true},   // ".." is undone in the path itself
#else
        {d + "/NEW", d + "/new", false},
        {d + "/NEW", d + "/missing/../NEW", false},  // no such folder: nothing can be made there
#endif
    };
    for (const row& r : rows)
        EXPECT_EQ(r.same, same_place(r.path.c_str(), r.other.c_str())) << r.path << " and " << r.other;
#ifndef _WIN32
    // A folder reached through a link is the same folder.
    fs::create_directory_symlink("sub", dir / "LINK");
    EXPECT_TRUE(same_place((d + "/LINK/NEW").c_str(), (d + "/sub/NEW").c_str()));
#endif
    EXPECT_FALSE(fs::exists(dir / "NEW"));
    fs::remove_all(dir);
}
