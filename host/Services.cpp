// The camera's operating system as the application sees it: product
// information, the status LED, the application's identity and exit, key
// events and the LCD controller.
//
// Trace arguments (ServiceCall a, b, c, d): PARMGetProductInfo text = key,
// a = result; MPUSetLED a = value; AMGetSelfAppID a = the id written;
// AMAppExit a = id; EMOpen a = id, b = flags; EMGetEvent a = id, b = record;
// EMReleaseEventRecord a = record; LMSetupBuffers a = back, b = front,
// c = flags; LMSwitchBuffer a = body; taskSpawn text = name, a = priority,
// b = options, c = stack size, d = new id; taskDelete text = caller's name,
// a = id, b = caller's id.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/HostApi.h"
#include "host/Kernel.h"
#include "shell/CameraServices.h"

namespace host {
namespace {

// Nonzero, so that an application that forgets to ask for its identifier is
// told apart from one that asked.
const uint8_t kAppID = 7;

struct CameraModel {
    const char* name;
    const char* vendor;
    const char* product;
};

const CameraModel kCameras[] = {
    {"dc220", "Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC220"},
    {"dc260", "Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC260"},
    {"dc265", "Eastman Kodak Company", "KODAK DC265 ZOOM DIGITAL CAMERA"},
    {"dc290", "Eastman Kodak Company", "KODAK DC290 ZOOM DIGITAL CAMERA"},
    {"c500", "Hewlett Packard", "HP PhotoSmart C500"},
    {"ex", "Minolta Co., Ltd.", "Dimage EX"},
    {"none", "", ""},
};

struct PendingEvent {
    uint64_t tick;
    uint16_t type;
    int32_t keyState;
    int32_t keyID;
};

struct Services {
    std::string vendor = kCameras[3].vendor;
    std::string product = kCameras[3].product;
    uint32_t led = 0;
    bool eventsOpen = false;
    std::deque<PendingEvent> queue;  // by tick, then in the order scheduled
    std::vector<EventRecord*> lent;
    std::vector<EventRecord*> spare;
    const uint32_t* frame = nullptr;
    int lcdEnabled = 0;
    std::vector<ServiceCall> trace;

    ~Services() {
        for (EventRecord* r : lent) delete r;
        for (EventRecord* r : spare) delete r;
    }
};

Services s;

struct FrameCall {
    uint32_t tick;
    const uint32_t* frame;
};

void DeliverFrame(void* arg) {
    const FrameCall* call = static_cast<const FrameCall*>(arg);
    kernel::Config().onFrame(call->tick, call->frame);
}

}  // namespace

namespace services {

bool tracing = false;

void Record(const char* service, const char* text, uintptr_t a, uintptr_t b, uintptr_t c,
            uintptr_t d) {
    s.trace.push_back(ServiceCall{service, text != nullptr ? text : "", a, b, c, d});
}

bool BeginRun(const RunConfig& config) {
    const std::string& name = config.camera;
    size_t bar = name.find('|');
    if (bar != std::string::npos) {
        s.vendor = name.substr(0, bar);
        s.product = name.substr(bar + 1);
    } else {
        const CameraModel* model = nullptr;
        for (const CameraModel& m : kCameras)
            if (name == m.name) model = &m;
        if (model == nullptr) {
            std::fprintf(stderr, "quibrox: unknown camera \"%s\"\n", name.c_str());
            return false;
        }
        s.vendor = model->vendor;
        s.product = model->product;
    }
    s.led = 0;
    s.eventsOpen = false;
    // Records the last run kept (the power press) go back to the system.
    s.spare.insert(s.spare.end(), s.lent.begin(), s.lent.end());
    s.lent.clear();
    s.frame = nullptr;
    s.lcdEnabled = 0;
    return true;
}

}  // namespace services

void ScheduleEvent(uint32_t tick, uint16_t type, int32_t keyState, int32_t keyID) {
    uint64_t when = tick;
    if (kernel::Running() && when < kernel::Now()) when = kernel::Now();
    PendingEvent e{when, type, keyState, keyID};
    auto at = std::upper_bound(s.queue.begin(), s.queue.end(), when,
                               [](uint64_t t, const PendingEvent& p) { return t < p.tick; });
    s.queue.insert(at, e);
}

void ScheduleKey(uint32_t tick, int keyID, bool down) {
    ScheduleEvent(tick, kEventTypeKey, down ? 1 : 0, keyID);
}

int OutstandingEventRecords() { return static_cast<int>(s.lent.size()); }
void ClearEvents() { s.queue.clear(); }

uint32_t LedValue() { return s.led; }
const uint32_t* LcdFrame() { return s.frame; }
int LcdEnabled() { return s.lcdEnabled; }

void TraceServices(bool on) {
    services::tracing = on;
    s.trace.clear();
}
const std::vector<ServiceCall>& ServiceTrace() { return s.trace; }

}  // namespace host

using host::s;
using host::services::Record;
using host::services::tracing;

int PARMGetProductInfo(const char* key, ProductInfoRecord* record) {
    const std::string* value = nullptr;
    if (key != nullptr && std::strcmp(key, "vdid") == 0) value = &s.vendor;
    if (key != nullptr && std::strcmp(key, "ptid") == 0) value = &s.product;
    int result = (value == nullptr || value->empty() || record == nullptr) ? 1 : 0;
    if (result == 0) {
        std::memset(record, 0, sizeof *record);
        std::snprintf(record->text, sizeof record->text, "%s", value->c_str());
    }
    if (tracing) Record("PARMGetProductInfo", key, static_cast<uintptr_t>(result));
    return result;
}

void MPUSetLED(uint32_t value) {
    if (tracing) Record("MPUSetLED", nullptr, value);
    s.led = value;
}

void AMGetSelfAppID(uint8_t* appID) {
    if (tracing) Record("AMGetSelfAppID", nullptr, host::kAppID);
    if (appID != nullptr) *appID = host::kAppID;
}

void AMAppExit(uint8_t appID) {
    if (tracing) Record("AMAppExit", nullptr, appID);
    if (host::kernel::InTask()) host::kernel::EndRunFromTask(host::kStatusAppExit);
    // Not on a task (no run, or inside a host callback): there is nothing to
    // switch back to, so the application ends the way the process does.
    std::fflush(nullptr);
    std::exit(host::kStatusAppExit);
}

int EMOpen(uint8_t appID, int flags) {
    if (tracing) Record("EMOpen", nullptr, appID, static_cast<uintptr_t>(flags));
    s.eventsOpen = true;
    return 0;
}

int EMGetEvent(uint8_t appID, EventRecord** record) {
    if (!s.eventsOpen || !host::kernel::Running() || record == nullptr || s.queue.empty() ||
        s.queue.front().tick > host::kernel::Now())
        return 1;
    host::PendingEvent e = s.queue.front();
    s.queue.pop_front();
    EventRecord* r;
    if (!s.spare.empty()) {
        r = s.spare.back();
        s.spare.pop_back();
    } else {
        r = new EventRecord;
    }
    std::memset(r, 0, sizeof *r);
    r->type = e.type;
    r->keyState = e.keyState;
    r->keyID = e.keyID;
    s.lent.push_back(r);
    *record = r;
    if (tracing) Record("EMGetEvent", nullptr, appID, reinterpret_cast<uintptr_t>(r));
    return 0;
}

int EMReleaseEventRecord(EventRecord* record) {
    if (tracing) Record("EMReleaseEventRecord", nullptr, reinterpret_cast<uintptr_t>(record));
    auto at = std::find(s.lent.begin(), s.lent.end(), record);
    if (at == s.lent.end()) {
        // A double release or a foreign pointer would corrupt the camera's
        // pool; here it fails the run so that tests see it.
        std::fprintf(stderr, "quibrox: released an event record that was not lent out\n");
        host::RequestStop(host::kStatusHostFailure);
        return 1;
    }
    s.lent.erase(at);
    s.spare.push_back(record);
    return 0;
}

void CMInit() {
    if (tracing) Record("CMInit", nullptr);
}

void HYInit() {
    if (tracing) Record("HYInit", nullptr);
}

void LMSetupBuffers(void* backBody, void* frontBody, int flags) {
    if (tracing)
        Record("LMSetupBuffers", nullptr, reinterpret_cast<uintptr_t>(backBody),
               reinterpret_cast<uintptr_t>(frontBody), static_cast<uintptr_t>(flags));
}

void LMEnableLCDController() {
    if (tracing) Record("LMEnableLCDController", nullptr);
    s.lcdEnabled = 1;
}

void LMSwitchBuffer(void* body) {
    if (tracing) Record("LMSwitchBuffer", nullptr, reinterpret_cast<uintptr_t>(body));
    s.frame = static_cast<const uint32_t*>(body);
    if (host::kernel::Running() && host::kernel::Config().onFrame) {
        host::FrameCall call{tickGet(), s.frame};
        host::kernel::CallOnHostStack(host::DeliverFrame, &call);
    }
}
