// The player's idle animation: after a quiet spell the keeper fidgets
// through a short burst of two pictures, then stands again.
#include "game/CellImage.h"
#include "game/Quibrox.h"
#include "shell/CameraServices.h"

IdleRecord Quibrox::idle;

namespace {

const uint32_t kQuietTicks = 600;
const uint32_t kStepTicks = 10;
const uint8_t kStepsPerBurst = 8;

void ShowPlayerPicture(int frame) {
    Level& level = Quibrox::level;
    if (level.cellMap == nullptr || level.player == nullptr) return;
    ShowCellImage(level.player, level.cellMap, kImagePlayer + frame);
}

}  // namespace

void Quibrox::IdleAnimReset() {
    idle.nextTick = tickGet() + kQuietTicks;
    idle.frame = 0;
    idle.countdown = kStepsPerBurst;
    ShowPlayerPicture(0);
}

void Quibrox::IdleAnimUpdate() {
    if (!(tickGet() > idle.nextTick)) return;
    ++idle.frame;
    if (idle.frame > 2) idle.frame = 1;
    if (idle.countdown == 0) {
        IdleAnimReset();
        return;
    }
    --idle.countdown;
    ShowPlayerPicture(idle.frame);
    // Read after the picture is set, so the step lasts from when it shows.
    idle.nextTick = tickGet() + kStepTicks;
}
