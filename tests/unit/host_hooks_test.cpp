// The hooks a host sets on the card files: when they run, what they are
// given, and that faults armed for the application's calls pass over the
// calls a hook makes itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/HostApi.h"
#include "shell/CameraServices.h"
#include "temp_card.h"

namespace {

struct ClearHooks {
    ~ClearHooks() {
        host::SetFolderListedHook(nullptr);
        host::SetRenamedHook(nullptr);
    }
};

TEST(HostHooks, FolderListedSeesEachListingWithItsSortedNames) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    ClearHooks clear;
    card.WriteText("b.qbl", "x");
    card.WriteText("a.qbl", "x");
    std::vector<std::string> paths;
    std::vector<std::string> seen;
    host::SetFolderListedHook([&](const char* path, const std::vector<std::string>& names) {
        paths.push_back(path);
        seen = names;
    });
    CamDir* dir = camOpendir("/B/system/");
    ASSERT_NE(dir, nullptr);
    camClosedir(dir);
    EXPECT_EQ(camOpendir("/B/nothing/"), nullptr);  // no listing, no call
    ASSERT_EQ(paths, std::vector<std::string>{"/B/system/"});
    EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "a.qbl", "b.qbl"}));
}

TEST(HostHooks, FaultsArmedForTheApplicationPassOverAHooksCalls) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    ClearHooks clear;
    card.WriteText("a.qbl", "abc");
    bool hookOpened = false;
    char hookRead[3] = {};
    host::SetFolderListedHook([&](const char*, const std::vector<std::string>&) {
        CamFile* f = camFopen("/B/system/a.qbl", "rb");
        hookOpened = f != nullptr;
        if (f != nullptr) {
            camFread(hookRead, 1, 3, f);
            camFclose(f);
        }
    });
    host::FailFileOp(host::FileOp::Open, 1);
    host::TruncateReadsAfter(1);
    CamDir* dir = camOpendir("/B/system/");
    ASSERT_NE(dir, nullptr);
    camClosedir(dir);
    EXPECT_TRUE(hookOpened);
    EXPECT_EQ(std::string(hookRead, 3), "abc");
    // Both faults are still armed for the application's next calls.
    errno = 0;
    EXPECT_EQ(camFopen("/B/system/a.qbl", "rb"), nullptr);
    EXPECT_EQ(errno, EIO);
    CamFile* f = camFopen("/B/system/a.qbl", "rb");
    ASSERT_NE(f, nullptr);
    char got[3] = {};
    EXPECT_EQ(camFread(got, 1, 3, f), 1u);
    camFclose(f);
}

TEST(HostHooks, RenamedRunsOnlyAfterARenameThatWentThrough) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    ClearHooks clear;
    card.WriteText("new.tmp", "x");
    std::vector<std::string> renames;
    host::SetRenamedHook(
        [&](const char* from, const char* to) { renames.push_back(std::string(from) + ">" + to); });
    EXPECT_NE(camRename("/B/system/missing.tmp", "/B/system/a.dat"), 0);
    host::FailFileOp(host::FileOp::Rename, 1);
    EXPECT_NE(camRename("/B/system/new.tmp", "/B/system/a.dat"), 0);
    EXPECT_EQ(camRename("/B/system/new.tmp", "/B/system/a.dat"), 0);
    EXPECT_EQ(renames, std::vector<std::string>{"/B/system/new.tmp>/B/system/a.dat"});
}

}  // namespace
