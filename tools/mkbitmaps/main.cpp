// mkbitmaps SOURCE OUTPUT [SOURCE OUTPUT ...]: turns text pixel art into the
// card's BMP files. The same source always gives the same bytes.
#include <cstdio>
#include <string>

#include "tools/mkbitmaps/pixelart.h"

int main(int argc, char** argv) {
    if (argc < 3 || (argc - 1) % 2 != 0) {
        std::fprintf(stderr, "usage: mkbitmaps SOURCE OUTPUT [SOURCE OUTPUT ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string source = argv[i];
        const std::string output = argv[i + 1];
        std::string text;
        if (!pixelart::ReadFile(source, &text)) {
            std::fprintf(stderr, "%s: cannot read\n", source.c_str());
            return 1;
        }
        pixelart::Sheet sheet;
        std::string error;
        if (!pixelart::ParseSheet(text, &sheet, &error)) {
            std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
            return 1;
        }
        if (!pixelart::WriteFile(output, pixelart::EncodeBmp(sheet))) {
            std::fprintf(stderr, "%s: cannot write\n", output.c_str());
            return 1;
        }
    }
    return 0;
}
