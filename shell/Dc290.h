// Camera detection from the product information.
#ifndef QBX_SHELL_DC290_H
#define QBX_SHELL_DC290_H

// Sets the maker and model texts and cameraType.
void DetectCameraType();

// The maker and model texts as last detected (for tests and diagnostics).
const char* DetectedVendor();
const char* DetectedProduct();

#endif
