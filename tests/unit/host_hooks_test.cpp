// The hooks a host sets on the card files: when they run, what they are
// given, and that faults armed for the application's calls pass over the
// calls a hook makes itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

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
        host::SetFolderToListHook(nullptr);
        host::SetLockHooks(nullptr, nullptr);
    }
};

// Whether another open of the card's system folder could take the lock the
// host's camLockFile takes (a lock of the folder), that is: no one holds it.
bool LockIsFree(const TempCard& card) {
    const int fd = open(card.System().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return taken;
}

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

TEST(HostHooks, FolderToListRunsBeforeTheListingAndItsCallsPassOverFaults) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    ClearHooks clear;
    card.WriteText("a.qbl", "x");
    std::vector<std::string> paths;
    // What the hook writes is in the listing: the browser's take-in of
    // other tabs' files runs here.
    host::SetFolderToListHook([&](const char* path) {
        paths.push_back(path);
        CamFile* f = camFopen("/B/system/b.qbl", "wb");
        if (f != nullptr) camFclose(f);
        errno = ENOSPC;
    });
    std::vector<std::string> listed;
    host::SetFolderListedHook(
        [&](const char*, const std::vector<std::string>& names) { listed = names; });
    host::FailFileOp(host::FileOp::Open, 1);
    errno = 0;
    CamDir* dir = camOpendir("/B/system/");
    ASSERT_NE(dir, nullptr);
    EXPECT_NE(errno, ENOSPC);  // the call's own, not the hook's
    std::vector<std::string> read;
    while (const CamDirEntry* e = camReaddir(dir)) read.push_back(e->name);
    camClosedir(dir);
    EXPECT_EQ(read, (std::vector<std::string>{".", "..", "a.qbl", "b.qbl"}));
    EXPECT_EQ(listed, read);
    // The open fault is still armed for the application.
    EXPECT_EQ(camFopen("/B/system/a.qbl", "rb"), nullptr);
    // Called for a folder that then cannot be listed; not when the call
    // fails before it gets there (a fault, a path off the card).
    EXPECT_EQ(camOpendir("/B/nothing/"), nullptr);
    host::FailFileOp(host::FileOp::OpenDir, 1);
    EXPECT_EQ(camOpendir("/B/system/"), nullptr);
    EXPECT_EQ(camOpendir("/elsewhere/"), nullptr);
    EXPECT_EQ(paths, (std::vector<std::string>{"/B/system/", "/B/nothing/"}));
}

TEST(HostHooks, LockHooksGoAroundTheCardsLockInPairs) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    ClearHooks clear;
    const char* kPath = "/B/system/qbxlevel.dat";
    std::vector<std::string> calls;
    int refuse = 0;
    host::SetLockHooks(
        [&](const char* path) {
            calls.push_back(std::string("lock ") + path + (LockIsFree(card) ? " free" : " held"));
            return refuse;
        },
        [&](const char* path) {
            calls.push_back(std::string("unlock ") + path + (LockIsFree(card) ? " free" : " held"));
        });

    // Taken and let go: the lock hook before the lock, the unlock hook after.
    ASSERT_EQ(camLockFile(kPath), 0);
    EXPECT_FALSE(LockIsFree(card));
    // A second lock while it is held asks no hook (the browser's lock would
    // wait for itself).
    errno = 0;
    EXPECT_EQ(camLockFile(kPath), -1);
    EXPECT_EQ(errno, EDEADLK);
    EXPECT_EQ(camUnlockFile(kPath), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{std::string("lock ") + kPath + " free",
                                               std::string("unlock ") + kPath + " free"}));

    // Refused by the hook: its errno, no lock, nothing to let go.
    calls.clear();
    refuse = EIO;
    errno = 0;
    EXPECT_EQ(camLockFile(kPath), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(LockIsFree(card));
    EXPECT_EQ(camUnlockFile(kPath), -1);
    EXPECT_EQ(calls, std::vector<std::string>{std::string("lock ") + kPath + " free"});

    // Let go on by the hook, but the lock cannot be taken: the unlock hook
    // follows at once, and errno is the lock's.
    calls.clear();
    refuse = 0;
    errno = 0;
    EXPECT_EQ(camLockFile("/B/missing/qbxlevel.dat"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(calls, (std::vector<std::string>{"lock /B/missing/qbxlevel.dat free",
                                               "unlock /B/missing/qbxlevel.dat free"}));

    // A lock fault armed for the application fails the call before any hook.
    calls.clear();
    host::FailFileOp(host::FileOp::Lock, 1);
    EXPECT_EQ(camLockFile(kPath), -1);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
