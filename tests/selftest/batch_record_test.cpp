// The batch's durable writes on a disk that fills up mid-row: the write is
// refused with the reason, and the file keeps only whole rows (the limit on
// file size plays the full disk for this process alone).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "batch/durable_file.h"
#include "tests/support/masked_home.h"

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BatchRecord, AFullDiskMidRowLeavesOnlyWholeRowsAndSaysWhy)
{
    testsupport::MaskedHome home;
    const std::string folder = home.Path();
    const std::string csv = folder + "/seria.csv", report = folder + "/K1.txt";
    std::string error;
    ASSERT_TRUE(batch::AppendRow(csv, "head\r\n", "K1;DOBRZE\r\n", &error)) << error;
    ASSERT_TRUE(batch::AppendRow(csv, "head\r\n", "K2;DOBRZE\r\n", &error)) << error;
    const std::string before = Contents(csv);
    ASSERT_EQ(before, "head\r\nK1;DOBRZE\r\nK2;DOBRZE\r\n");

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = before.size() + 4;  // room for part of the next row
    const auto ignored = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool appended = batch::AppendRow(csv, "head\r\n", "K3;USZKODZONA;RB2 RB3\r\n", &error);
    const batch::Made made = batch::CreateNew(report, std::string(64, 'x'), &error);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, ignored);

    EXPECT_FALSE(appended);
    EXPECT_EQ(Contents(csv), before) << "a part of a row was left";
    EXPECT_EQ(made, batch::Made::Failed);
    EXPECT_NE(access(report.c_str(), F_OK), 0) << "half a report was left";
    EXPECT_FALSE(error.empty());
    // Once there is room again, the next row follows the whole ones.
    ASSERT_TRUE(batch::AppendRow(csv, "head\r\n", "K3;DOBRZE\r\n", &error)) << error;
    EXPECT_EQ(Contents(csv), before + "K3;DOBRZE\r\n");
    EXPECT_EQ(batch::CreateNew(csv, "x", &error), batch::Made::Exists) << "never replaced";
}

}  // namespace
