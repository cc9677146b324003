// The entry function and the globals every task of the application shares.
#include "shell/Main.h"

#include "game/Quibrox.h"
#include "graphics/Display.h"
#include "shell/CameraServices.h"
#include "shell/Dc290.h"
#include "shell/EventHandler.h"

uint8_t nTasks = 0;
uint8_t altAppID = 0;
int32_t cameraType = -1;

void entry() {
    DetectCameraType();
    MPUSetLED(0x200);
    Display::SetupDisplay(DoubleBuffered, 0);
    AMGetSelfAppID(&altAppID);
    EMOpen(altAppID, 0);
    EventHandler::Startup();
    Quibrox::Startup();
    // Test first: the power key may already have ended every task while
    // start-up was still building the level list.
    while (nTasks != 0) taskDelay(100);
    AMAppExit(altAppID);
}
