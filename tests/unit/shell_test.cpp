// The application shell: camera detection, the key identifiers, the input
// task, smart keys, and the entry function's order and exit rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "host/HostApi.h"
#include "shell/CameraServices.h"
#include "shell/Dc290.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"
#include "shell/SmartKey.h"
#include "temp_card.h"

namespace {

// Bodies handed to host::Run end through here, which is why the tests expect kStatusAppExit; being
// noreturn, it suits functions that have nothing to go back to.
[[noreturn]] void Exit() { AMAppExit(altAppID); }

// ------------------------------------------------------------ key identifiers

TEST(KeyIdentifiers, OnlyTheAcceptedSetMapsAndToItself) {
    // Everything from 0 to 33 that is missing here (2 to 7, 15, 16, 22 and 25 to 31) must give -1,
    // just like values outside that span.
    const std::vector<int> accepted = {0,  1,  8,  9,  10, 11, 12, 13, 14,
                                       17, 18, 19, 20, 21, 23, 24, 32, 33};
    for (int id = -40; id <= 80; ++id) {
        bool isAccepted = std::find(accepted.begin(), accepted.end(), id) != accepted.end();
        EXPECT_EQ(DC290_KeyIDtoButton(id), isAccepted ? id : -1) << id;
    }
    // 1 << 20 and INT32_MIN have 16 zero low bits, so a mapping that narrowed the identifier first
    // would take them for 0, which is accepted.
    for (int id : {INT32_MIN, -1000000, 1 << 20, INT32_MAX})
        EXPECT_EQ(DC290_KeyIDtoButton(id), -1) << id;
}

// ------------------------------------------------------------ camera detection

TEST(CameraDetection, ModelsAreRecognisedByExactMakerAndModel) {
    struct Case {
        const char* camera;
        // The value of cameraType before detection. Starting from -1 cannot tell "left alone" from
        // "set to -1", so the last three cases start from 2, 3 and 0.
        int32_t before;
        int32_t type;
    } cases[] = {
        {"dc220", -1, 0},
        {"dc260", -1, 0},
        {"dc265", -1, 0},
        {"dc290", -1, 1},
        {"c500", -1, 2},
        {"ex", -1, 3},
        {"none", -1, -1},
        // A Kodak camera of any other model, or with no model at all.
        {"Eastman Kodak Company|KODAK DC4800 ZOOM DIGITAL CAMERA", -1, 1},
        {"Eastman Kodak Company|", -1, 1},
        // Other makers' other models, and near misses of the texts.
        {"Hewlett Packard|HP PhotoSmart C200", -1, -1},
        {"Minolta Co., Ltd.|Dimage V", -1, -1},
        {"|KODAK DIGITAL SCIENCE DC220", -1, -1},
        {"eastman kodak company|KODAK DIGITAL SCIENCE DC220", -1, -1},
        {"Eastman Kodak Company |KODAK DIGITAL SCIENCE DC220", -1, -1},
        {"Hewlett Packard|HP PhotoSmart C500 ", -1, -1},
        {"Eastman Kodak Company|kodak digital science dc220", -1, 1},
        // An unrecognised camera leaves the value as it was.
        {"Minolta Co., Ltd.|Dimage V", 2, 2},
        {"Hewlett Packard|HP PhotoSmart C200", 3, 3},
        {"none", 0, 0},
    };
    for (const Case& c : cases) {
        cameraType = c.before;
        host::RunConfig config;
        config.camera = c.camera;
        // The lambda must stay free of captures to serve as a plain function, so the result comes
        // back through the global cameraType and the two detected texts.
        ASSERT_EQ(host::Run(
                      [] {
                          DetectCameraType();
                          Exit();
                      },
                      config),
                  host::kStatusAppExit)
            << c.camera;
        EXPECT_EQ(cameraType, c.type) << c.camera;
        std::string name = c.camera;
        // Only cameras written as "maker|model" carry their own texts to compare. For "Eastman
        // Kodak Company|" the second substr starts exactly at the end of the string, which is
        // allowed and gives the empty product.
        size_t bar = name.find('|');
        if (bar != std::string::npos) {
            EXPECT_EQ(DetectedVendor(), name.substr(0, bar)) << c.camera;
            EXPECT_EQ(DetectedProduct(), name.substr(bar + 1)) << c.camera;
        }
    }
    // cameraType is global and outlives each run, so it is put back for the tests that follow in
    // this process.
    cameraType = -1;
}

TEST(CameraDetection, FailedQueryLeavesAnEmptyText) {
    // A first detection fills both texts; a failing one must not keep them.
    for (const char* camera : {"dc290", "none"}) {
        host::RunConfig config;
        config.camera = camera;
        ASSERT_EQ(host::Run(
                      [] {
                          DetectCameraType();
                          Exit();
                      },
                      config),
                  host::kStatusAppExit);
    }
    // Both runs share one process, so the texts of the first are still stored when the second
    // query fails; these checks see the state after that second run.
    EXPECT_STREQ(DetectedVendor(), "");
    EXPECT_STREQ(DetectedProduct(), "");
    cameraType = -1;
}

// ------------------------------------------------------------ input task

struct Event {
    uint32_t tick;
    // In the cases below only type 2 changes the button table; types 0, 3 and 7 are read and
    // released without effect.
    uint16_t type;
    int32_t state;
    int32_t id;
};

// One entry per change in the form button=value@tick: "18=1@5" means button 18 went down at tick
// 5.
std::vector<std::string> changes;
// The values the observer last reported. A test that wants the clearing of the table reported has
// to set this to match the table beforehand.
uint8_t seen[kButtonCount];
uint32_t inputEndTick;
// Three while the input task lives (the starting task, the input task and the observer), two once
// it has ended.
int liveAtEnd;
bool leftoverWasThere;
int leftoverID;

// Created after the input task, so that at each tick it runs after it and
// sees the table as that pass left it.
void Observer() {
    for (;;) {
        for (int i = 0; i < kButtonCount; ++i) {
            if (button[i] != seen[i]) {
                seen[i] = button[i];
                changes.push_back(std::to_string(i) + "=" + std::to_string(button[i]) + "@" +
                                  std::to_string(tickGet()));
            }
        }
        // Gives up the processor until the next tick, so the table is compared once per tick and a
        // change carries the tick it was made in. The loop has no exit; it lasts until the run
        // ends.
        taskDelay(1);
    }
}

// Runs as the first task of the host. The event queue is opened before Startup creates the task
// that reads it, and the observer is spawned after that, with the same priority, to keep its place
// behind the input task.
void InputStart() {
    EMOpen(altAppID, 0);
    EventHandler::Startup();
    taskSpawn("observer", 10, 0, 40960, Observer, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    while (tickGet() < inputEndTick) taskDelay(1);
    // Must be counted before Exit, while the tasks still exist.
    liveAtEnd = host::LiveTaskCount();
    // Whatever the input task left unread is still there.
    EventRecord* record = nullptr;
    leftoverWasThere = EMGetEvent(altAppID, &record) == 0;
    if (leftoverWasThere) {
        leftoverID = record->keyID;
        // Given back here so that the outstanding records counted after the run are just those the
        // input task itself kept.
        EMReleaseEventRecord(record);
    }
    Exit();
}

class InputTaskTest : public ::testing::Test {
protected:
    // Resets everything a run leaves behind. The table test also calls it by hand before each
    // case, since its cases share a single test and the framework calls it just once for that.
    void SetUp() override {
        host::ClearEvents();
        changes.clear();
        nTasks = 0;
        std::memset(seen, 0, sizeof seen);
        for (int i = 0; i < kButtonCount; ++i) button[i] = 0;
        // Long enough for the longest case: nine events at one per 5 ticks end at tick 45.
        inputEndTick = 100;
        leftoverWasThere = false;
        leftoverID = -1;
    }
    void TearDown() override {
        host::ClearEvents();
        host::TraceServices(false);
        nTasks = 0;
    }
};

// The input task takes one event per pass, 5 ticks apart. Three events due at tick 0 therefore
// show at 5, 10 and 15, and a rejected event uses up a pass too: in the second case eight of them
// come first, so the ninth lands at 45. An event due at tick 10 waits until 15 when that pass is
// spent on an older one.
TEST_F(InputTaskTest, EventsBecomeTheButtonTableOnePerPass) {
    const int32_t kPower = kButtonPower;
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> changes;
        // One after a power press, whose record the task keeps when it ends; zero otherwise.
        int outstanding;  // records not released at the end
        bool inputAlive;
        int leftover;  // identifier of the first unread event, or -1
    } cases[] = {
        {"a burst is worked off in order, 5 ticks apart",
         {{0, 2, 1, 18}, {0, 2, 0, 18}, {0, 2, 1, 21}},
         {"18=1@5", "18=0@10", "21=1@15"},
         0,
         true,
         -1},
        {"other event types and identifiers are released and change nothing",
         {{0, 3, 1, 20},
          {0, 0, 1, 18},
          {0, 2, 1, 2},
          {0, 2, 1, 22},
          {0, 2, 1, 34},
          {0, 2, 1, -1},
          {0, 2, 1, 1000},
          {0, 7, 1, kPower},
          {0, 2, 1, 19}},
         {"19=1@45"},
         0,
         true,
         -1},
        {"a down key stays down, an up key stays up; any nonzero state is down",
         {{0, 2, 1, 20}, {0, 2, -5, 20}, {0, 2, 0, 20}, {0, 2, 0, 20}, {0, 2, 1, 0}},
         {"20=1@5", "20=0@15", "0=1@25"},
         0,
         true,
         -1},
        {"events wait for the next pass",
         {{7, 2, 1, 20}, {10, 2, 0, 20}, {31, 2, 1, 33}},
         {"20=1@10", "20=0@15", "33=1@35"},
         0,
         true,
         -1},
        {"a power release without a press goes on",
         {{0, 2, 0, kPower}, {0, 2, 1, 18}},
         {"18=1@10"},
         0,
         true,
         -1},
        {"a power press ends the task, keeps its record and reads no further",
         {{0, 2, 1, 19}, {0, 2, 1, kPower}, {0, 2, 1, 18}},
         {"19=1@5", "24=1@10"},
         1,
         false,
         18},
    };
    for (const Case& c : cases) {
        SetUp();
        // Events are queued before the run starts; their ticks are counted within the run.
        for (const Event& e : c.events) host::ScheduleEvent(e.tick, e.type, e.state, e.id);
        ASSERT_EQ(host::Run(InputStart, host::RunConfig()), host::kStatusAppExit) << c.what;
        EXPECT_EQ(changes, c.changes) << c.what;
        EXPECT_EQ(host::OutstandingEventRecords(), c.outstanding) << c.what;
        EXPECT_EQ(liveAtEnd, c.inputAlive ? 3 : 2) << c.what;
        // The input task takes itself out of the task count when it ends, so the count and the
        // live tasks must agree.
        EXPECT_EQ(nTasks, c.inputAlive ? 1 : 0) << c.what;
        EXPECT_EQ(leftoverWasThere ? leftoverID : -1, c.leftover) << c.what;
    }
}

TEST_F(InputTaskTest, StartupSpawnsAndCountsTheInputTaskWhichClearsTheTable) {
    // Set after the fixture's SetUp has zeroed both arrays. With table and seen both at 1, the
    // clearing appears as two changes to 0, reported at tick 0 in index order.
    button[kButtonUp] = 1;
    button[kButtonMenu] = 1;
    seen[kButtonUp] = 1;
    seen[kButtonMenu] = 1;
    inputEndTick = 20;
    host::TraceServices(true);
    ASSERT_EQ(host::Run(InputStart, host::RunConfig()), host::kStatusAppExit);
    EXPECT_EQ(changes, (std::vector<std::string>{"0=0@0", "18=0@0"}));
    const std::vector<host::ServiceCall>& trace = host::ServiceTrace();
    ASSERT_GE(trace.size(), 2u);
    // Entry 0 is the EMOpen call that InputStart makes before Startup. In a taskSpawn entry, a, b
    // and c are the priority, options and stack size as passed, and d is the new task's
    // identifier.
    EXPECT_EQ(trace[1].service, "taskSpawn");
    EXPECT_EQ(trace[1].text, "EvtHndlr");
    EXPECT_EQ(trace[1].a, 10u);
    EXPECT_EQ(trace[1].b, 0u);
    EXPECT_EQ(trace[1].c, 40960u);
    EXPECT_EQ(static_cast<int32_t>(trace[1].d), EventHandler::taskID);
    EXPECT_GT(EventHandler::taskID, 0);
}

// ------------------------------------------------------------ smart keys

std::vector<std::string> keyCalls;
int update;
// Only its address matters: the callbacks must be handed this pointer together with 77.
int keyMarker;

// Logs a callback as its letter and the current update, such as "R6". Wrong arguments lengthen the
// entry instead of failing here, so the comparison of the whole call list fails and shows where.
void Record(const char* what, void* data, int value) {
    std::string call = what + std::to_string(update);
    if (data != &keyMarker || value != 77) call += "(wrong arguments)";
    keyCalls.push_back(call);
}
void OnPress(void* data, int value) { Record("P", data, value); }
void OnRepeat(void* data, int value) { Record("R", data, value); }
void OnRelease(void* data, int value) { Record("L", data, value); }

std::string Joined(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
}

// After a press the first repeat comes first + 1 updates later, and further ones are repeat + 1
// apart. With 4 and 0, P1 is followed by four silent updates, then R6, R7 and so on; with 1 and 2
// it is P1, R3, R6, R9. Delays keep their low 8 bits, so 260 and 256 act as 4 and 0. A release is
// noticed even during a countdown, and a press right after it starts afresh.
TEST(SmartKeyTest, TimingFollowsTheKeyUpdateByUpdate) {
    struct Case {
        const char* what;
        int first;
        int repeat;
        // Which callbacks are given; the others are passed as null, and the key must still follow
        // its state without them.
        bool press, again, release;
        bool downAtSetup;
        const char* script;  // the key in updates 1, 2, ...: '1' down
        const char* calls;
    } cases[] = {
        {"held arrow", 4, 0, true, true, false, false, "1111111111", "P1 R6 R7 R8 R9 R10"},
        {"held arrow, delays given beyond 8 bits", 260, 256, true, true, false, false, "1111111111",
         "P1 R6 R7 R8 R9 R10"},
        {"slower repeat", 1, 2, true, true, false, false, "1111111111", "P1 R3 R6 R9"},
        {"tap inside the first delay", 4, 0, true, true, true, false, "0110000", "P2 L4"},
        {"release seen during a countdown, the next press at once", 4, 0, true, true, true, false,
         "1101", "P1 L3 P4"},
        {"release during a countdown without a release callback", 4, 0, true, true, false, false,
         "11011", "P1 P4"},
        {"press only", 0, 0, true, false, false, false, "11101", "P1 P5"},
        {"down at set-up with a repeat callback", 4, 0, true, true, false, true, "111", "R1 R2 R3"},
        {"down at set-up without one", 0, 0, true, false, true, true, "11011", "L3 P4"},
        {"never down", 4, 0, true, true, true, false, "0000", ""},
    };
    for (const Case& c : cases) {
        keyCalls.clear();
        update = 0;
        // Has to precede Setup, which takes the current state as held: a key already down gives no
        // press, and repeats, if wanted, start in update 1.
        button[kButtonRight] = c.downAtSetup ? 1 : 0;
        SmartKey key;
        key.Setup(kButtonRight, c.first, c.repeat, c.press ? OnPress : nullptr,
                  c.again ? OnRepeat : nullptr, c.release ? OnRelease : nullptr, &keyMarker, 77);
        for (const char* s = c.script; *s != '\0'; ++s) {
            ++update;
            button[kButtonRight] = *s == '1' ? 1 : 0;
            key.Update();
        }
        EXPECT_EQ(Joined(keyCalls), c.calls) << c.what;
    }
    button[kButtonRight] = 0;
}

TEST(SmartKeyTest, SetupStoresWhatItIsGiven) {
    button[kButtonDown] = 1;
    SmartKey key;
    EXPECT_EQ(key.active, 0);
    EXPECT_EQ(key.pressCallback, nullptr);
    key.Setup(kButtonDown, 0x1FF, 3, OnPress, OnRepeat, OnRelease, &keyMarker, 77);
    EXPECT_EQ(key.key, kButtonDown);
    // 0x1FF is cut to its low 8 bits.
    EXPECT_EQ(key.firstDelay, 0xFF);
    EXPECT_EQ(key.repeatDelay, 3);
    EXPECT_EQ(key.countdown, 0);
    EXPECT_EQ(key.held, 1);
    EXPECT_EQ(key.active, 1);
    EXPECT_EQ(key.userData, &keyMarker);
    EXPECT_EQ(key.userValue, 77u);
    // The button is still down in the table here, yet held becomes 0: Reset clears the key without
    // looking at the table.
    key.Reset();
    EXPECT_EQ(key.active, 0);
    EXPECT_EQ(key.held, 0);
    EXPECT_EQ(key.releaseCallback, nullptr);
    EXPECT_EQ(key.userData, nullptr);
    button[kButtonDown] = 0;
}

TEST(SmartKeyTest, InactiveKeyNeverCalls) {
    keyCalls.clear();
    SmartKey key;
    key.Setup(kButtonUp, 0, 0, OnPress, OnRepeat, OnRelease, &keyMarker, 77);
    // Cleared after Setup, so all callbacks are in place and the flag alone keeps them from
    // running.
    key.active = 0;
    for (update = 1; update <= 8; ++update) {
        // Down in updates 1 and 2, up in 3, and so on, which would give presses, repeats and
        // releases if the key were active.
        button[kButtonUp] = static_cast<uint8_t>(update % 3 != 0);
        key.Update();
    }
    EXPECT_EQ(Joined(keyCalls), "");
    button[kButtonUp] = 0;
}

TEST(SmartKeyTest, KeyReleasedWhileItsCallbackRanIsReleasedInThatUpdate) {
    keyCalls.clear();
    SmartKey key;
    // As when the press opened a requester that ran until the key came up.
    key.Setup(
        kButtonSoftLeft, 4, 0,
        [](void* data, int value) {
            Record("P", data, value);
            // Update has to read the table again after the press callback. The release then falls
            // in the same update (P1 L1), and the key being down in update 2 counts as a new
            // press.
            button[kButtonSoftLeft] = 0;
        },
        OnRepeat, OnRelease, &keyMarker, 77);
    update = 1;
    button[kButtonSoftLeft] = 1;
    key.Update();
    update = 2;
    button[kButtonSoftLeft] = 1;
    key.Update();
    EXPECT_EQ(Joined(keyCalls), "P1 L1 P2 L2");
    button[kButtonSoftLeft] = 0;
}

// ------------------------------------------------------------ entry

std::vector<std::string> Services(const std::vector<host::ServiceCall>& trace) {
    // Spawns and product queries carry their text as well, since the service name alone would not
    // tell which task or which item was meant.
    std::vector<std::string> names;
    for (const host::ServiceCall& c : trace)
        names.push_back(c.service == "taskSpawn" || c.service == "PARMGetProductInfo"
                            ? c.service + " " + c.text
                            : c.service);
    return names;
}

void CheckStartupOrder() {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    host::ClearEvents();
    // The power key is what brings entry to an end; maxTicks bounds the run if it does not.
    host::ScheduleKey(50, kButtonPower, true);
    host::RunConfig config;
    config.maxTicks = 1000;
    uint32_t endTick = 0;
    config.onEnd = [&](uint32_t tick, int) { endTick = tick; };
    host::TraceServices(true);
    ASSERT_EQ(host::Run(entry, config), host::kStatusAppExit);
    const std::vector<host::ServiceCall>& trace = host::ServiceTrace();
    std::vector<std::string> names = Services(trace);
    const std::vector<std::string> start = {"PARMGetProductInfo vdid",
                                            "PARMGetProductInfo ptid",
                                            "MPUSetLED",
                                            "CMInit",
                                            "HYInit",
                                            "LMSetupBuffers",
                                            "LMEnableLCDController",
                                            "AMGetSelfAppID",
                                            "EMOpen",
                                            "taskSpawn EvtHndlr"};
    ASSERT_GE(names.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 10), start);
    // The indices follow the positions in start: 2 is MPUSetLED, 5 LMSetupBuffers, 7
    // AMGetSelfAppID, 8 EMOpen and 9 the input task's spawn.
    EXPECT_EQ(trace[2].a, 0x200u);
    EXPECT_EQ(trace[5].c, 0u);
    // The identifier obtained in step 7 is narrowed to 8 bits, and the same value must turn up in
    // altAppID, in EMOpen and in the final AMAppExit.
    uint8_t id = static_cast<uint8_t>(trace[7].a);
    EXPECT_EQ(altAppID, id);
    EXPECT_EQ(trace[8].a, id);
    EXPECT_EQ(trace[8].b, 0u);
    EXPECT_EQ(trace[9].c, 40960u);
    // Then the first screen, and last the exit with our identifier.
    EXPECT_NE(std::find(names.begin(), names.end(), "taskSpawn lvlSel"), names.end());
    EXPECT_EQ(names.back(), "AMAppExit");
    EXPECT_EQ(trace.back().a, id);
    EXPECT_EQ(cameraType, 1);
    EXPECT_STREQ(DetectedVendor(), "Eastman Kodak Company");
    EXPECT_LT(endTick, 200u);
    EXPECT_EQ(nTasks, 0);
}

TEST(EntryDeathTest, StartsUpInOrderAndExitsAfterThePowerKey) {
    IN_FRESH_PROCESS(CheckStartupOrder());
}

// The tick at which the task count was first seen back at 0 after start-up.
void CheckExitFollowsTheCount(uint32_t powerTick) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    host::ClearEvents();
    host::ScheduleKey(powerTick, kButtonPower, true);
    host::RunConfig config;
    config.maxTicks = 2000;
    // The task count is also 0 before start-up has spawned anything, so a zero means "all ended"
    // only once a nonzero count has been seen.
    bool counted = false;
    uint32_t zeroSeen = 0;
    config.onTick = [&](uint32_t tick) {
        if (nTasks != 0) counted = true;
        if (counted && nTasks == 0 && zeroSeen == 0) zeroSeen = tick;
    };
    uint32_t endTick = 0;
    config.onEnd = [&](uint32_t tick, int) { endTick = tick; };
    ASSERT_EQ(host::Run(entry, config), host::kStatusAppExit) << powerTick;
    // Stops the check if the count never fell back; zeroSeen - 1 below would otherwise wrap round,
    // being unsigned.
    ASSERT_NE(zeroSeen, 0u) << powerTick;
    // The callback runs before the tick's tasks: the count fell in the tick
    // before it was seen.
    EXPECT_LE(endTick - (zeroSeen - 1), 100u) << powerTick;
    EXPECT_GE(zeroSeen, powerTick) << powerTick;
    EXPECT_EQ(host::LiveTaskCount(), 0);
}

TEST(EntryDeathTest, ExitsWithin100TicksOfTheLastTaskEnding) {
    // 99 and 101 lie on either side of tick 100, so the 100-tick limit is tried with the key just
    // before and just after a multiple of it.
    for (uint32_t powerTick : {50u, 99u, 101u, 333u})
        IN_FRESH_PROCESS(CheckExitFollowsTheCount(powerTick));
}

}  // namespace
