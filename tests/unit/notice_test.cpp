// Notices: each problem said once on standard error, and the ones that still
// hold kept, oldest first, for the window's title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Notice.h"

namespace {

class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::ClearNotices();
        host::SetNoticeSink([this](const std::string& line) { said.push_back(line); });
    }
    void TearDown() override {
        host::SetNoticeSink(nullptr);
        host::ClearNotices();
    }
    std::vector<std::string> said;
};

TEST_F(NoticeTest, EachMessageIsSaidOnceAndHeldUntilResolved) {
    const uint64_t g0 = host::NoticeGeneration();
    host::Notify("save", "not saved: full");
    host::Notify("save", "not saved: full");  // a retried save that fails again
    host::Notify("font", "font missing");
    EXPECT_EQ(said, (std::vector<std::string>{"not saved: full", "font missing"}));
    EXPECT_EQ(host::ActiveNotices(), (std::vector<std::string>{"not saved: full", "font missing"}));
    const uint64_t g1 = host::NoticeGeneration();
    EXPECT_NE(g1, g0);

    // Nothing new: the title need not change.
    host::Notify("font", "font missing");
    EXPECT_EQ(host::NoticeGeneration(), g1);

    // New words for a key replace the old ones in place, and are said.
    host::Notify("save", "not saved: read-only");
    EXPECT_EQ(said.back(), "not saved: read-only");
    EXPECT_EQ(host::ActiveNotices(),
              (std::vector<std::string>{"not saved: read-only", "font missing"}));
    EXPECT_NE(host::NoticeGeneration(), g1);

    const uint64_t g2 = host::NoticeGeneration();
    host::ResolveNotice("save");
    EXPECT_EQ(host::ActiveNotices(), (std::vector<std::string>{"font missing"}));
    EXPECT_NE(host::NoticeGeneration(), g2);
    const uint64_t g3 = host::NoticeGeneration();
    host::ResolveNotice("save");  // no longer held: nothing changes
    host::ResolveNotice("never raised");
    EXPECT_EQ(host::NoticeGeneration(), g3);
}

TEST_F(NoticeTest, AProblemThatComesBackWithTheSameWordsIsHeldButNotSaidAgain) {
    host::Notify("save", "not saved: full");
    host::ResolveNotice("save");
    host::Notify("save", "not saved: full");
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(host::ActiveNotices(), (std::vector<std::string>{"not saved: full"}));
    // A fresh run forgets what was said.
    host::ClearNotices();
    EXPECT_TRUE(host::ActiveNotices().empty());
    host::Notify("save", "not saved: full");
    EXPECT_EQ(said.size(), 2u);
}

}  // namespace
