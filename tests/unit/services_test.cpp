// The camera's system services as the host provides them: product
// information, the event queue and its records, the LED and the LCD.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostApi.h"
#include "shell/CameraServices.h"

namespace {

// Runs small programs under host::Run and checks the status it returns, together with what the
// program and the host left behind. Most program bodies capture nothing, so results come out
// through namespace-scope variables or static locals that a test sets before the run. Events are
// queued before the run, or from the tick callback, and the program fetches them after EMOpen. A
// program finishes through AMAppExit, which makes the run return kStatusAppExit. The event, LED,
// LCD and trace state stays readable after the run, and that is where the closing checks look.
[[noreturn]] void Exit() { AMAppExit(0); }

class ServicesTest : public ::testing::Test {
protected:
    // The event queue is filled before a run and belongs to no fixture object, so leftovers of one
    // test would reach the program of the next.
    void SetUp() override { host::ClearEvents(); }
    void TearDown() override {
        host::ClearEvents();
        host::TraceServices(false);
    }
};

// ------------------------------------------------------------ product information

struct ProductAnswer {
    // 0 means success, so starting at -1 keeps a query that never ran from passing for one that
    // succeeded.
    int vendorResult = -1;
    int productResult = -1;
    std::string vendor;
    std::string product;
};
ProductAnswer answer;

// The same record serves both queries, so the vendor text has to be copied out before the second
// call. A failed query leaves its string empty, which is what the test expects for a null entry.
void AskProduct() {
    ProductInfoRecord record;
    answer.vendorResult = PARMGetProductInfo("vdid", &record);
    if (answer.vendorResult == 0) answer.vendor = record.text;
    answer.productResult = PARMGetProductInfo("ptid", &record);
    if (answer.productResult == 0) answer.product = record.text;
    Exit();
}

TEST_F(ServicesTest, ProductInformationFollowsTheCameraName) {
    struct Case {
        const char* camera;
        const char* vendor;   // null: the query fails
        const char* product;  // null: the query fails
    } cases[] = {
        {"dc220", "Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC220"},
        {"dc260", "Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC260"},
        {"dc265", "Eastman Kodak Company", "KODAK DC265 ZOOM DIGITAL CAMERA"},
        {"dc290", "Eastman Kodak Company", "KODAK DC290 ZOOM DIGITAL CAMERA"},
        {"c500", "Hewlett Packard", "HP PhotoSmart C500"},
        {"ex", "Minolta Co., Ltd.", "Dimage EX"},
        {"none", nullptr, nullptr},
        {"Maker|Model", "Maker", "Model"},
        {"Maker|", "Maker", nullptr},
        {"|Model", nullptr, "Model"},
        // The record holds 39 characters and the NUL.
        {"Maker|0123456789012345678901234567890123456789XYZ", "Maker",
         "012345678901234567890123456789012345678"},
    };
    // A name with a bar supplies both texts itself, and an empty half makes that query fail:
    // "Maker|" answers "Maker" for vdid and an error for ptid. In the longest row the model has 43
    // characters, of which the first 39 come back.
    for (const Case& c : cases) {
        // Without this reset a failed query would still show the text of the previous camera.
        answer = ProductAnswer();
        host::RunConfig config;
        config.camera = c.camera;
        ASSERT_EQ(host::Run(AskProduct, config), host::kStatusAppExit) << c.camera;
        EXPECT_EQ(answer.vendorResult == 0, c.vendor != nullptr) << c.camera;
        EXPECT_EQ(answer.productResult == 0, c.product != nullptr) << c.camera;
        EXPECT_EQ(answer.vendor, c.vendor != nullptr ? c.vendor : "") << c.camera;
        EXPECT_EQ(answer.product, c.product != nullptr ? c.product : "") << c.camera;
    }
    // The default configuration is the DC290.
    answer = ProductAnswer();
    ASSERT_EQ(host::Run(AskProduct, host::RunConfig()), host::kStatusAppExit);
    EXPECT_EQ(answer.product, "KODAK DC290 ZOOM DIGITAL CAMERA");
}

TEST_F(ServicesTest, UnknownCameraOrKeyFails) {
    // The lambdas capture nothing and can reach these variables only because they are static.
    static bool ran;
    ran = false;
    host::RunConfig config;
    config.camera = "dc4800";
    // An unknown camera name fails the run before the program is entered, so the flag stays false.
    EXPECT_EQ(host::Run([] { ran = true; }, config), host::kStatusHostFailure);
    EXPECT_FALSE(ran);

    static int results[3];
    EXPECT_EQ(host::Run(
                  [] {
                      ProductInfoRecord record;
                      // Keys are matched with case: "vdid" is answered elsewhere in these tests,
                      // "VDID" is not. The results start at 0 as statics, so a call that was never
                      // made would fail the loop below.
                      results[0] = PARMGetProductInfo("VDID", &record);
                      results[1] = PARMGetProductInfo("", &record);
                      results[2] = PARMGetProductInfo("vdid", nullptr);
                      Exit();
                  },
                  host::RunConfig()),
              host::kStatusAppExit);
    for (int r : results) EXPECT_NE(r, 0);
}

// ------------------------------------------------------------ events

std::vector<std::string> delivered;
// When false, EventReader keeps each record it is handed, which makes the count of lent records
// grow.
bool releaseThem = true;

// Takes at most one event a tick, like a fast input task.
void EventReader() {
    EMOpen(0, 0);
    // One pass a tick, so events due together come out on successive ticks, and the loop runs well
    // past the last event the tests schedule.
    for (int i = 0; i < 40; ++i) {
        EventRecord* r = nullptr;
        if (EMGetEvent(0, &r) == 0) {
            // The fields are copied into text before the release, because a released record may be
            // handed out again for another event.
            delivered.push_back(std::to_string(r->keyID) + "@" + std::to_string(tickGet()) +
                                " type " + std::to_string(r->type) + " state " +
                                std::to_string(r->keyState));
            if (releaseThem) {
                EXPECT_EQ(EMReleaseEventRecord(r), 0);
            }
        }
        taskDelay(1);
    }
    Exit();
}

TEST_F(ServicesTest, EventsArriveFromTheirTickInTheOrderScheduled) {
    delivered.clear();
    releaseThem = true;
    host::ScheduleKey(10, 20, true);
    // The arguments are tick, type, state and identifier. ScheduleKey gives type 2 with state 1
    // for down and 0 for up, as the expected texts show.
    host::ScheduleEvent(10, 7, 0, 21);
    host::ScheduleKey(3, 18, false);  // earlier tick, scheduled later
    host::ScheduleKey(10, 22, true);
    host::RunConfig config;
    // An event for a tick already passed counts from now: after those due.
    config.onTick = [](uint32_t tick) {
        // At tick 11 the events 21 and 22 are still waiting. Sorted by its nominal tick 2, event
        // 33 would overtake them; counted from now it comes last, at tick 13.
        if (tick == 11) host::ScheduleKey(2, 33, true);
    };
    EXPECT_EQ(host::Run(EventReader, config), host::kStatusAppExit);
    EXPECT_EQ(delivered, (std::vector<std::string>{"18@3 type 2 state 0", "20@10 type 2 state 1",
                                                   "21@11 type 7 state 0", "22@12 type 2 state 1",
                                                   "33@13 type 2 state 1"}));
    EXPECT_EQ(host::OutstandingEventRecords(), 0);
}

TEST_F(ServicesTest, RecordsLentOutAreCountedUntilReleased) {
    delivered.clear();
    releaseThem = false;
    for (uint32_t t = 0; t < 3; ++t) host::ScheduleKey(t, 24, true);
    EXPECT_EQ(host::Run(EventReader, host::RunConfig()), host::kStatusAppExit);
    EXPECT_EQ(delivered.size(), 3u);
    EXPECT_EQ(host::OutstandingEventRecords(), 3);

    // A new run takes them back; released records are handed out again.
    releaseThem = true;
    host::ScheduleKey(0, 9, true);
    EXPECT_EQ(host::Run(EventReader, host::RunConfig()), host::kStatusAppExit);
    // Had the three records of the first run carried over, this would read 3.
    EXPECT_EQ(host::OutstandingEventRecords(), 0);
}

// Both a second release and the release of a record the host never lent return nonzero. The run
// then reports kStatusHostFailure, although the program itself is written to leave through
// AMAppExit.
TEST_F(ServicesTest, ReleasingARecordTwiceFailsTheRun) {
    host::ScheduleKey(0, 20, true);
    EXPECT_EQ(host::Run(
                  [] {
                      EMOpen(0, 0);
                      EventRecord* r = nullptr;
                      while (EMGetEvent(0, &r) != 0) taskDelay(1);
                      EXPECT_EQ(EMReleaseEventRecord(r), 0);
                      EXPECT_NE(EMReleaseEventRecord(r), 0);
                      EventRecord foreign{};
                      EXPECT_NE(EMReleaseEventRecord(&foreign), 0);
                      taskDelay(1);
                      Exit();
                  },
                  host::RunConfig()),
              host::kStatusHostFailure);
}

TEST_F(ServicesTest, NoEventsBeforeEMOpenOrAfterClearEvents) {
    static int before;
    static int after;
    host::ScheduleKey(0, 20, true);
    EXPECT_EQ(host::Run(
                  [] {
                      EventRecord* r = nullptr;
                      // The event is due at tick 0, so after five ticks only the missing EMOpen
                      // can keep it back. The fetch after opening must still find it: an early
                      // attempt does not lose the event.
                      taskDelay(5);
                      before = EMGetEvent(0, &r);
                      EMOpen(0, 0);
                      after = EMGetEvent(0, &r);
                      if (after == 0) EMReleaseEventRecord(r);
                      Exit();
                  },
                  host::RunConfig()),
              host::kStatusAppExit);
    EXPECT_NE(before, 0);
    EXPECT_EQ(after, 0);

    // A fresh run is closed again; a cleared queue has nothing.
    host::ScheduleKey(0, 20, true);
    host::ClearEvents();
    EXPECT_EQ(host::Run(
                  [] {
                      EventRecord* r = nullptr;
                      before = EMGetEvent(0, &r);
                      EMOpen(0, 0);
                      after = EMGetEvent(0, &r);
                      Exit();
                  },
                  host::RunConfig()),
              host::kStatusAppExit);
    EXPECT_NE(before, 0);
    EXPECT_NE(after, 0);
}

// ------------------------------------------------------------ LED, identity, LCD

TEST_F(ServicesTest, LedIdentityAndLcdStateAreKeptPerRun) {
    // Static so that the lambda can reach them, and so that the frame addresses are still valid
    // when they are compared after the run.
    static uint8_t id;
    static uint32_t frame[2];
    host::TraceServices(true);
    EXPECT_EQ(host::Run(
                  [] {
                      MPUSetLED(0x200);
                      AMGetSelfAppID(&id);
                      LMSetupBuffers(&frame[0], &frame[1], 0);
                      LMEnableLCDController();
                      LMSwitchBuffer(&frame[1]);
                      // Leaving with the fetched identifier puts it into the trace, where the last
                      // entry is compared with it.
                      AMAppExit(id);
                  },
                  host::RunConfig()),
              host::kStatusAppExit);
    EXPECT_NE(id, 0) << "an identifier of 0 could not be told from one never fetched";
    EXPECT_EQ(host::LedValue(), 0x200u);
    EXPECT_EQ(host::LcdEnabled(), 1);
    // The switch came after the set-up, so the second buffer is the current one.
    EXPECT_EQ(host::LcdFrame(), &frame[1]);
    const std::vector<host::ServiceCall>& trace = host::ServiceTrace();
    // One entry per service call in the order made, including AMAppExit, which never returns. The
    // assertion guards the fixed indexes used below.
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[0].service, "MPUSetLED");
    EXPECT_EQ(trace[0].a, 0x200u);
    EXPECT_EQ(trace[2].service, "LMSetupBuffers");
    EXPECT_EQ(trace[2].a, reinterpret_cast<uintptr_t>(&frame[0]));
    EXPECT_EQ(trace[2].b, reinterpret_cast<uintptr_t>(&frame[1]));
    EXPECT_EQ(trace[5].service, "AMAppExit");
    EXPECT_EQ(trace[5].a, id);

    // The next run starts dark.
    EXPECT_EQ(host::Run(Exit, host::RunConfig()), host::kStatusAppExit);
    // These values outlive the run that set them and are cleared by the next one, so a test must
    // read them before it calls host::Run again.
    EXPECT_EQ(host::LedValue(), 0u);
    EXPECT_EQ(host::LcdEnabled(), 0);
    EXPECT_EQ(host::LcdFrame(), nullptr);
}

}  // namespace
