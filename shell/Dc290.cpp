// Camera detection: which of the known models the application runs on.
#include "shell/Dc290.h"

#include <cstring>

#include "shell/CameraServices.h"
#include "shell/Main.h"

namespace {

char vendor[50];
char product[50];

// Copies the record's text, which the system promises to end within its 40
// bytes; a record that breaks the promise is cut at 39 characters rather
// than read past.
void QueryText(const char* key, char* out, size_t outSize) {
    ProductInfoRecord record;
    std::memset(&record, 0, sizeof record);
    std::memset(out, 0, outSize);
    if (PARMGetProductInfo(key, &record) != 0) return;
    const void* end = std::memchr(record.text, '\0', sizeof record.text);
    size_t length = end != nullptr
                        ? static_cast<size_t>(static_cast<const char*>(end) - record.text)
                        : sizeof record.text - 1;
    if (length > outSize - 1) length = outSize - 1;
    std::memcpy(out, record.text, length);
}

bool Is(const char* text, const char* expected) { return std::strcmp(text, expected) == 0; }

}  // namespace

void DetectCameraType() {
    QueryText("vdid", vendor, sizeof vendor);
    QueryText("ptid", product, sizeof product);
    if (Is(vendor, "Eastman Kodak Company")) {
        if (Is(product, "KODAK DIGITAL SCIENCE DC220") ||
            Is(product, "KODAK DIGITAL SCIENCE DC260") ||
            Is(product, "KODAK DC265 ZOOM DIGITAL CAMERA"))
            cameraType = 0;
        else
            cameraType = 1;
    } else if (Is(vendor, "Hewlett Packard")) {
        if (Is(product, "HP PhotoSmart C500")) cameraType = 2;
    } else if (Is(vendor, "Minolta Co., Ltd.")) {
        if (Is(product, "Dimage EX")) cameraType = 3;
    }
}

const char* DetectedVendor() { return vendor; }
const char* DetectedProduct() { return product; }
