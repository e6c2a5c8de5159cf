#pragma once
// A test's own terminfo entries: compiled with tic into a folder made for the test, which
// the program is pointed at with TERMINFO=folder_, and removed after it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace zorble {

class TerminfoEntries : public ::testing::Test {
  protected:
    explicit TerminfoEntries(std::string_view entries) : entries_(entries) {}
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "terminfo-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ + "/entries.src") << entries_;
        const std::string tic = "tic -x -o '" + folder_ + "' '" + folder_ + "/entries.src'";
        ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;

  private:
    std::string_view entries_;
};

}  // namespace zorble
