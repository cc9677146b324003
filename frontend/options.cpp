/*
 * Turns the command line into an Options the program can act on, or into one message that says why
 * it cannot. ParseOptions walks the arguments once from left to right, and the small parsers above
 * it check a value's text and range before it is stored. What depends on more than one option
 * waits until the walk is over: snapshots are put in tick order, then the output paths are
 * compared for clashes. Help and version come back as results, so the printing is left to the
 * caller.
 */
#include "frontend/options.h"

#include "frontend/window.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace frontend {

namespace {

// The same names are typed out in the usage text and in the --camera error message, so a change
// here needs both changed too.
const char* const kCameras[] = {"dc220", "dc260", "dc265", "dc290", "c500", "ex", "none"};

// The defaults and ranges are written by hand: dc290 and 100 repeat the initial values in Options,
// 1 to 16 and 10 to 10000 repeat the checks in this file. They must change together.
const char kUsage[] =
    "Usage: quibrox [OPTION]...\n"
    "A box-pushing puzzle game for a camera's 288 x 216 screen, played in a window\n"
    "or run headless on virtual time.\n"
    "\n"
    "Options:\n"
    "  --card DIR           folder that stands for the camera's card \"/B/\"\n"
    "                       (default: $XDG_DATA_HOME/quibrox/card, or\n"
    "                       ~/.local/share/quibrox/card; made on first run as a\n"
    "                       copy of the bundled card)\n"
    "  --headless           no window; virtual time runs as fast as it can\n"
    "  --keys FILE          play the key script FILE ('-': standard input); in the\n"
    "                       window it plays alongside the keyboard\n"
    "  --snapshot TICK:FILE save the LCD at the end of tick TICK as a PNG file;\n"
    "                       repeatable; not written (with a warning) if the run\n"
    "                       ends before TICK\n"
    "  --frame-log FILE     one line per frame handed to the LCD: tick, space,\n"
    "                       16-hex-digit FNV-1a 64 hash ('-': standard output)\n"
    "  --frames DIR         save every frame handed to the LCD as DIR/TICK.png\n"
    "                       (the tick in eight digits: 00000150.png)\n"
    "  --record FILE        write every key event of the run as a key script\n"
    "  --max-ticks N        stop at tick N if the game still runs (exit status 3)\n"
    "  --camera NAME        camera to report: dc220, dc260, dc265, dc290 (default),\n"
    "                       c500, ex, none\n"
    "  --tick-rate N        window pacing in ticks per second, 10 to 10000\n"
    "                       (default 100)\n"
    "  --scale N            window scale, a whole number from 1 to 16 (default: the\n"
    "                       largest up to 3 that fits the screen; reduced, with a\n"
    "                       warning, when N does not fit)\n"
    "  --no-buttons         show the bare LCD, without the camera's buttons (F1)\n"
    "  --fullscreen         start in full screen, at the largest whole scale that\n"
    "                       fits, the rest black (F11, Alt+Enter)\n"
    "  --verbose            say on standard error how and at which tick the run ended\n"
    "                       (also when it stops at --max-ticks)\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "Keys in the window (and game controller):\n"
    "  arrows               up, down, left, right (d-pad, left stick)\n"
    "  Z                    left soft key: choose, undo, the left answer (A)\n"
    "  Enter                choose a level; only in the level list\n"
    "  X                    right soft key: the right answer (B)\n"
    "  Escape, M            MENU (Start)\n"
    "  Ctrl+Q               power (Back; so does closing the window)\n"
    "  F1                   hide or show the camera's buttons round the LCD\n"
    "  F11, Alt+Enter       full screen or back\n"
    "  F12                  save a screenshot, quibrox-TICK.png in the current folder\n"
    "The buttons drawn round the LCD can be clicked with the mouse.\n"
    "\n"
    "Key script lines: 'TICK press KEY', 'TICK release KEY', 'TICK event TYPE STATE ID',\n"
    "'#' starts a comment; KEY is menu, softright, up, left, right, down, softleft,\n"
    "power or a number; ticks must not decrease.\n"
    "\n"
    "Key scripts may start with a byte-order mark, end lines with LF, CR LF or CR,\n"
    "and hold at most 16 MiB.\n"
    "\n"
    "Exit status: 0 when the game exits, 3 at --max-ticks, 2 for arguments that are\n"
    "wrong in themselves (a bad option or value, two outputs naming one file, a key\n"
    "script that is not one), 1 when a file, folder or device fails (cannot be\n"
    "opened, read or written; a --card folder without a system folder, after the\n"
    "run, which goes on to show why the screen stays black) or the host fails.\n";

// Takes plain decimal digits, so a sign, a space or a fraction fails. *value is written on success
// alone.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* value) {
    // Twelve digits reach 999999999999 at most, far below 2^64, so the sum below cannot overflow
    // and the range check can wait until the end. Leading zeros count towards the twelve.
    if (text.empty() || text.size() > 12) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // "150" grows as 1, 15, 150.
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// The pacing turns a tick into seconds since the start as tick / rate in a
// double and a time_t: from 10 ticks a second on, the last tick (2^32) is
// 4.3e8 s, within a 32-bit time value, and up to 10000 a tick is still a
// whole number of microseconds.
const double kMinTickRate = 10;
const double kMaxTickRate = 10000;

// strtod reads the text, so exponents pass: "1e3" is 1000. *value keeps what it held when the text
// is refused.
bool ParseRate(const std::string& text, double* value) {
    if (text.empty()) return false;
    // strtod sets errno on a range error but does not clear it, so a value left by an earlier call
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // *end must be the terminator, so "100x" fails. The comparisons are negated to refuse NaN, for
    // which both are false; a plain v < kMinTickRate would let it through.
    if (errno != 0 || end == nullptr || *end != '\0' || !(v >= kMinTickRate) ||
        !(v <= kMaxTickRate))
        return false;
    *value = v;
    return true;
}

// The same file named twice would be written by two outputs at once.
std::string OutputKey(const std::string& path) {
    // A stream, not a path, so it is kept as it stands. Two outputs that both use it still get
    // equal keys and clash.
    if (path == "-") return path;
    std::error_code ec;
    // Absolute and normalized first, so that "a.log" and "./a.log" get the same key.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return path;
    // Follows symbolic links in the part of the path that exists and accepts a rest that does not,
    // as with an output still to be created. On an error the key falls back to the absolute form.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.string() : canonical.string();
}

// Outputs (and the key script, which --record would overwrite) must all be
// different files; false with *error naming the two options.
bool DistinctFiles(const Options& options, std::string* error) {
    // The order of the entries decides which option a clash message names first.
    std::vector<std::pair<std::string, std::string>> files;  // option, path
    // Reading standard input overwrites nothing, so "-" stays out of the list; otherwise "--keys -
    // --record -" would be refused as a clash.
    if (!options.keysPath.empty() && options.keysPath != "-")
        files.push_back({"--keys", options.keysPath});
    if (!options.frameLogPath.empty()) files.push_back({"--frame-log", options.frameLogPath});
    if (!options.recordPath.empty()) files.push_back({"--record", options.recordPath});
    if (!options.framesDir.empty()) files.push_back({"--frames", options.framesDir});
    for (const Snapshot& shot : options.snapshots) files.push_back({"--snapshot", shot.path});
    // Each path is compared with those before it, so a pair is met once and no path meets itself.
    // Two snapshots with the same path clash too.
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (OutputKey(files[i].second) != OutputKey(files[j].second)) continue;
            *error = files[j].first + " and " + files[i].first + " both name '" + files[i].second +
                     "'; give each its own file";
            return false;
        }
    }
    return true;
}

}  // namespace

const char kSeeHelp[] = "Try 'quibrox --help' for the options.";

// QBX_VERSION has to expand to a string literal, since it is joined to its neighbours at compile
// time.
void PrintVersion(FILE* out) { std::fputs("quibrox " QBX_VERSION "\n", out); }

void PrintUsage(FILE* out) {
    std::fputs(kUsage, out);
    if (!WindowAvailable()) std::fputs("\nThis build has no window: use --headless.\n", out);
}

// The first argument that decides the result ends the walk: "--help --bogus" asks for help,
// "--bogus --help" is an error. Options before that point are already stored, so *options is
// complete only with kParseRun. A repeated option replaces its earlier value, except --snapshot,
// which adds one more.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return kParseHelp;
        if (arg == "--version") return kParseVersion;
        if (arg == "--headless") {
            options->headless = true;
            continue;
        }
        if (arg == "--verbose") {
            options->verbose = true;
            continue;
        }
        if (arg == "--no-buttons") {
            options->noButtons = true;
            continue;
        }
        if (arg == "--fullscreen") {
            options->fullscreen = true;
            continue;
        }
        // Stops single-dash arguments as well as plain words; -h, the one short form, was taken
        // above.
        if (arg.compare(0, 2, "--") != 0) {
            *error = "unexpected argument '" + arg + "'";
            return kParseError;
        }
        // Options with a value: "--name VALUE" or "--name=VALUE".
        std::string name = arg;
        std::string value;
        // The split is at the first '=', so "--card=a=b" gives the value "a=b".
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        static const char* const kWithValue[] = {
            "--card",   "--keys",      "--snapshot", "--frame-log", "--frames",
            "--record", "--max-ticks", "--camera",   "--tick-rate", "--scale"};
        // Checked before a value is fetched, so an unknown option is reported as such even when it
        // comes last. A flag written with a value, such as "--headless=1", missed the exact
        // matches above and ends here with its own message.
        if (std::find_if(std::begin(kWithValue), std::end(kWithValue),
                         [&](const char* n) { return name == n; }) == std::end(kWithValue)) {
            *error = (name == "--headless" || name == "--verbose" || name == "--help" ||
                      name == "--no-buttons" || name == "--fullscreen" || name == "--version")
                         ? name + " takes no value"
                         : "unknown option '" + name + "'";
            return kParseError;
        }
        // The next argument is taken whatever it looks like, which is how "--keys -" gets its
        // dash. Moving i past it keeps the loop from reading it again as an option.
        if (eq == std::string::npos) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return kParseError;
            }
            value = argv[++i];
        }
        // Reached by "--card=" or an empty argument. An empty --keys goes on to its own message,
        // which mentions standard input.
        if (value.empty() && name != "--keys") {
            *error = name + " needs a value";
            return kParseError;
        }

        uint64_t number = 0;
        if (name == "--card") {
            options->cardDir = value;
        } else if (name == "--keys") {
            if (value.empty()) {
                *error = "--keys needs a file, or '-' for standard input";
                return kParseError;
            }
            options->keysPath = value;
        } else if (name == "--snapshot") {
            // The first colon divides the value, so "150:a:b.png" is tick 150 and path "a:b.png".
            // A missing tick fails in ParseUnsigned, which refuses empty text.
            const size_t colon = value.find(':');
            if (colon == std::string::npos || colon + 1 == value.size() ||
                !ParseUnsigned(value.substr(0, colon), UINT32_MAX, &number)) {
                *error = "--snapshot wants TICK:FILE, got '" + value + "'";
                return kParseError;
            }
            options->snapshots.push_back({static_cast<uint32_t>(number), value.substr(colon + 1)});
        } else if (name == "--frame-log") {
            options->frameLogPath = value;
        } else if (name == "--frames") {
            options->framesDir = value;
        } else if (name == "--record") {
            options->recordPath = value;
        } else if (name == "--max-ticks") {
            // 0 is refused because Options uses it for no limit.
            if (!ParseUnsigned(value, UINT32_MAX, &number) || number == 0) {
                *error = "--max-ticks wants a number from 1 to 4294967295, got '" + value + "'";
                return kParseError;
            }
            options->maxTicks = static_cast<uint32_t>(number);
        } else if (name == "--camera") {
            if (std::find(std::begin(kCameras), std::end(kCameras), value) == std::end(kCameras)) {
                *error = "--camera '" + value +
                         "' is not one of dc220, dc260, dc265, dc290, c500, ex, none";
                return kParseError;
            }
            options->camera = value;
        } else if (name == "--tick-rate") {
            if (!ParseRate(value, &options->tickRate)) {
                *error = "--tick-rate wants a number of ticks per second from 10 to 10000, got '" +
                         value + "'";
                return kParseError;
            }
        } else if (name == "--scale") {
            // 0 is refused here too: in Options it stands for the largest scale that fits.
            if (!ParseUnsigned(value, 16, &number) || number == 0) {
                *error = "--scale wants a whole number from 1 to 16, got '" + value + "'";
                return kParseError;
            }
            options->scale = static_cast<int>(number);
        }
    }
    // Session walks the snapshots with one index and stops at the first that is not yet due, so
    // they must be in tick order. The stable sort keeps command-line order within a tick.
    std::stable_sort(options->snapshots.begin(), options->snapshots.end(),
                     [](const Snapshot& a, const Snapshot& b) { return a.tick < b.tick; });
    // Needs all the paths, so it runs after the walk.
    if (!DistinctFiles(*options, error)) return kParseError;
    return kParseRun;
}

}  // namespace frontend
