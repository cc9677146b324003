// What quibrox-levels prints, and its command line.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/Notice.h"
#include "tools/levelcheck/levelcheck.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "tools/levelcheck/cli.h"
#include "tools/levelcheck/jobs.h"

namespace levelcheck {
namespace {

// Turns the command line into a run and the run's reports into text or JSON. RunCli settles
// everything that can be refused first (arguments, inputs, redirected streams, archive) and only
// then opens the solutions file, because opening it empties it. CheckFiles next feeds the sink
// callbacks, which pass each report to ReportWriter; the writer's text gathers in a pending buffer
// that flush sends on. The callbacks share the first output failure and the exit status. A writer
// must see BeginFile, its levels and EndFile for each file, then either Finish or Stopped, or the
// JSON stays unclosed.
const char kUsage[] =
    "usage: quibrox-levels [--json] [--archive FILE] [--solve [--optimal] [--time-limit SECONDS]\n"
    "                      [--memory MB] [--solutions FILE] [--jobs N]] FILE...\n"
    "       quibrox-levels --import [--out DIR] [--name NAME] [--solutions FILE] [--json]\n"
    "                      [--force] FILE...\n";

// After a wrong argument's message, in place of the usage.
const char kSeeHelp[] = "Try 'quibrox-levels --help' for the options.\n";

const char kHelp[] =
    "Checks level files the way the game reads them.\n"
    "\n"
    "For each FILE and each of its levels: its number and its text in the\n"
    "level list, its size, boxes, goals and boxes already on goals, and what\n"
    "stops it from loading or being solved (errors) or may not be what the\n"
    "author meant (warnings).\n"
    "\n"
    "  --archive FILE  also show which levels the list offers and which are\n"
    "                  solved, with FILE as the completion archive\n"
    "                  (qbxlevel.dat)\n"
    "  --json          print the result as JSON\n"
    "  --solve         search every level for a solution (in LURD: lowercase a\n"
    "                  step, uppercase a push), replayed by the game's own rules;\n"
    "                  a level no search can solve is an error, one the limit\n"
    "                  cut short a warning\n"
    "  --optimal       with --solve: solutions with the fewest pushes\n"
    "  --time-limit SECONDS\n"
    "                  with --solve: per level (default 10; 0: none)\n"
    "  --memory MB     with --solve: the search's tables per level stay within\n"
    "                  MB megabytes (of 1,048,576 bytes), counted at their\n"
    "                  worst (default 1024)\n"
    "  --solutions FILE\n"
    "                  with --solve: also write one line per level to FILE:\n"
    "                  file, level number, solution (tab-separated); FILE may\n"
    "                  not be a level file, the archive or a link\n"
    "  --jobs N        with --solve: search N levels at a time (default 1),\n"
    "                  each within its own --memory; the output is the same,\n"
    "                  in the same order\n"
    "  --import        convert level files of the common plain-text form into\n"
    "                  the game's (quibrox-levels --import --help says how)\n"
    "  --help          print this text\n"
    "  --version       print the version\n"
    "\n"
    "The report and the solutions are written level by level; SIGINT or\n"
    "SIGTERM keeps every level finished.\n"
    "\n"
    "Exit status: 0 when no level has an error, 1 when one has, a file\n"
    "cannot be checked or an output cannot be written, 2 for bad arguments\n"
    "(an output that is an input, too).\n";

// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t Utf8Length(const std::string& text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    // The lead byte fixes the length. 80 to BF are continuation bytes, C0 and C1 could start only
    // overlong forms, and F5 and up would pass U+10FFFF, so all of these give 0.
    size_t n = c < 0x80                   ? 1
               : (c >= 0xC2 && c <= 0xDF) ? 2
               : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4
                                          : 0;
    // Has to come before the loop, which reads up to text[i + n - 1]. A sequence cut off by the
    // end of the text counts as malformed.
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    unsigned char c1 = n > 1 ? byte(i + 1) : 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    // ED A0 80 would be U+D800, the first surrogate; ED 9F BF, which is U+D7FF, still passes.
    if (c == 0xED && c1 >= 0xA0) return 0;
    if (c == 0xF0 && c1 < 0x90) return 0;
    // F4 8F BF BF is U+10FFFF, the last code point, so a second byte of 90 or more is out of
    // range.
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return n;
}

// Any bytes make valid JSON: a byte that is not part of well-formed UTF-8
// becomes U+FFFD.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = Utf8Length(text, i);
        // Only one byte is given up, so that whatever follows is looked at afresh: C3 followed by
        // the letter A becomes U+FFFD and then A, and the A is not lost.
        if (n == 0) {
            out += "\\uFFFD";
            ++i;
            continue;
        }
        // Well-formed multi-byte text is copied as it is, since JSON needs no escape for it.
        if (n > 1) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? ", " : "") + JsonString(texts[i]);
    return out + "]";
}

const char* JsonBool(bool value) { return value ? "true" : "false"; }

// These words are part of the JSON output, so a change here changes what its readers must expect.
// A verdict without a case of its own reads as unknown.
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::kSolved: return "solvable";
    case Verdict::kUnsolvable: return "unsolvable";
    default: return "unknown";
    }
}

// A fixed three decimals, never an exponent, so 0.0004 comes out as 0.000 and 12.5 as 12.500.
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string Count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Keys that do not apply are left out instead of being filled with a default: displayName when the
// list never shows the level, offered and solved without an archive, solve when no search was
// tried. A reader can thus tell "not asked" from false or 0.
std::string JsonLevel(const LevelReport& level, bool withArchive) {
    std::string out = "{\"number\": " + std::to_string(level.number);
    if (!level.displayName.empty()) out += ", \"displayName\": " + JsonString(level.displayName);
    out += ", \"firstLine\": " + std::to_string(level.firstLine) +
           ", \"lastLine\": " + std::to_string(level.lastLine) +
           ", \"width\": " + std::to_string(level.width) +
           ", \"height\": " + std::to_string(level.height) +
           ", \"boxes\": " + std::to_string(level.boxes) +
           ", \"goals\": " + std::to_string(level.goals) +
           ", \"boxesOnGoals\": " + std::to_string(level.boxesOnGoals) +
           ", \"loads\": " + JsonBool(level.loads);
    if (withArchive) {
        out += ", \"offered\": ";
        out += JsonBool(level.offered);
        out += ", \"solved\": ";
        out += JsonBool(level.solved);
    }
    if (level.solve.attempted) {
        const SolveReport& solve = level.solve;
        out += ", \"solve\": {\"verdict\": \"" + std::string(VerdictName(solve.verdict)) +
               "\", \"solution\": " + JsonString(solve.solution) +
               ", \"moves\": " + std::to_string(solve.moves) +
               ", \"pushes\": " + std::to_string(solve.pushes) +
               ", \"optimal\": " + JsonBool(solve.optimal) +
               ", \"seconds\": " + Seconds(solve.seconds) +
               ", \"states\": " + std::to_string(solve.states) + "}";
    }
    out += ", \"errors\": " + JsonStrings(level.errors) +
           ", \"warnings\": " + JsonStrings(level.warnings) + "}";
    return out;
}

// Messages may quote bytes of the level file, so they are escaped; a line break in one would
// otherwise start a line that looks like a report line of its own.
void AppendProblems(const std::vector<std::string>& texts, const char* indent, const char* kind,
                    std::string* out) {
    for (const std::string& text : texts)
        *out += std::string(indent) + kind + ": " + EscapeControls(text) + "\n";
}

std::string TextLevel(const LevelReport& level, bool withArchive) {
    std::string out = "  level " + std::to_string(level.number) + " (";
    out += level.firstLine == level.lastLine
               ? "line " + std::to_string(level.firstLine)
               : "lines " + std::to_string(level.firstLine) + "-" + std::to_string(level.lastLine);
    out += ")";
    if (!level.displayName.empty()) {
        out += ' ';
        out += EscapeControls(level.displayName);
    }
    out += ": " + std::to_string(level.width) + "x" + std::to_string(level.height) + ", boxes " +
           std::to_string(level.boxes) + ", goals " + std::to_string(level.goals) + ", on goals " +
           std::to_string(level.boxesOnGoals);
    if (withArchive) {
        out += level.offered ? ", offered" : ", not offered";
        if (level.solved) out += ", solved";
    }
    out += "\n";
    const SolveReport& solve = level.solve;
    // Only a solved level gets this line. For the other verdicts the reader depends on the error
    // or warning that FinishSearch adds to the level, printed just below.
    if (solve.attempted && solve.verdict == Verdict::kSolved)
        out += "    solvable: " + Count(solve.moves, "move", "moves") + ", " +
               Count(solve.pushes, "push", "pushes") + (solve.optimal ? " (fewest pushes)" : "") +
               ", " + Seconds(solve.seconds) + " s, " + std::to_string(solve.states) +
               " positions: " + solve.solution + "\n";
    AppendProblems(level.errors, "    ", "error", &out);
    AppendProblems(level.warnings, "    ", "warning", &out);
    return out;
}

// Quick levels go out together up to so many bytes or so long a wait.
const size_t kReportChunk = 64 * 1024;
// No timer runs on this: the age is looked at only when flush is called, so it is the next report
// that sends out an older one.
const std::chrono::milliseconds kReportDelay(50);

// More searches at once than any machine has cores is a typing error.
const long kMaxJobs = 1024;

// The two path pointers point into argv and are null when the option was not given; RunCli uses
// that null to tell whether there is an archive or a solutions file at all.
struct Arguments {
    bool json = false;
    bool help = false;
    const char* archivePath = nullptr;
    const char* solutionsPath = nullptr;
    int jobs = 1;
    CheckOptions check;
    std::vector<std::string> files;
};

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool OptionValue(const char* name, const char* what, int argc, const char* const* argv, int* i,
                 const char** value, bool* matched, std::string* err) {
    // False means only that the value is missing, with the message already in err. Whether this
    // option was met at all is in matched, so callers test the return value first and matched
    // second. In the two-word form i moves on to the value, so that the caller's loop does not
    // take it for a file.
    const char* arg = argv[*i];
    size_t n = std::strlen(name);
    *matched = false;
    if (std::strcmp(arg, name) == 0) {
        *matched = true;
        if (*i + 1 >= argc) {
            *err += std::string("quibrox-levels: ") + name + " needs " + what + "\n";
            return false;
        }
        *value = argv[++*i];
        return true;
    }
    // An empty value, as in "--jobs=", does not match and ends up as an unknown option. The test
    // of arg[n] keeps a longer name with the same beginning from matching.
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=' && arg[n + 1] != '\0') {
        *matched = true;
        *value = arg + n + 1;
    }
    return true;
}

// A positive number of megabytes (2^20 bytes) that this machine's sizes hold.
bool ParseMegabytes(const char* text, size_t* bytes) {
    char* end = nullptr;
    double megabytes = std::strtod(text, &end);
    // Half of what size_t can count, in megabytes (2^43 with 64 bits). The margin matters because
    // SIZE_MAX rounds up to 2^64 as a double, and converting a value that large back to size_t
    // would be undefined.
    const double most = double(SIZE_MAX) / (1024.0 * 1024.0) / 2;
    if (end == text || *end != '\0' || !std::isfinite(megabytes) || megabytes <= 0 ||
        megabytes > most)
        return false;
    *bytes = static_cast<size_t>(megabytes * 1024.0 * 1024.0);
    // A tiny fraction can truncate to nothing: 0.0000001 MB is about a tenth of a byte and is
    // refused, while 0.5 gives 524288 bytes.
    return *bytes > 0;
}

// Each option with a value takes two links of the chain: the first calls OptionValue and returns
// on its error, the second acts if it matched. When neither applies, the argument falls through to
// the next option. An option given twice keeps its last value.
bool ParseArguments(int argc, const char* const* argv, Arguments* args, std::string* err) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        bool matched = false;
        // A lone "-" and an empty argument count as file names, as does everything after "--",
        // even if it begins with a dash.
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            args->files.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            args->help = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            args->json = true;
        } else if (std::strcmp(arg, "--solve") == 0) {
            args->check.solve = true;
        } else if (std::strcmp(arg, "--optimal") == 0) {
            args->check.search.optimal = true;
        } else if (!OptionValue("--archive", "a file", argc, argv, &i, &value, &matched, err)) {
            return false;
        } else if (matched) {
            args->archivePath = value;
        } else if (!OptionValue("--solutions", "a file", argc, argv, &i, &value, &matched, err)) {
            return false;
        } else if (matched) {
            args->solutionsPath = value;
        } else if (!OptionValue("--time-limit", "a number of seconds", argc, argv, &i, &value,
                                &matched, err)) {
            return false;
        } else if (matched) {
            char* end = nullptr;
            double seconds = std::strtod(value, &end);
            // strtod also reads "inf" and "nan", which isfinite turns away; the test of *end
            // refuses trailing text such as "10s". Zero passes, as it stands for no limit.
            if (end == value || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
                *err += std::string(
                            "quibrox-levels: --time-limit needs a number of seconds, "
                            "not ") +
                        EscapeControls(value) + "\n";
                return false;
            }
            args->check.search.timeLimit = seconds;
        } else if (!OptionValue("--memory", "a number of megabytes", argc, argv, &i, &value,
                                &matched, err)) {
            return false;
        } else if (matched) {
            if (!ParseMegabytes(value, &args->check.search.memoryLimit)) {
                *err += std::string("quibrox-levels: --memory needs a number of megabytes, not ") +
                        EscapeControls(value) + "\n";
                return false;
            }
        } else if (!OptionValue("--jobs", "a number of searches", argc, argv, &i, &value, &matched,
                                err)) {
            return false;
        } else if (matched) {
            char* end = nullptr;
            long jobs = std::strtol(value, &end, 10);
            // A number too long for a long comes back from strtol as its largest or smallest
            // value, so it fails the range test and needs no look at errno. The range also makes
            // the cast to int lossless.
            if (end == value || *end != '\0' || jobs < 1 || jobs > kMaxJobs) {
                *err += std::string("quibrox-levels: --jobs needs a number from 1 to ") +
                        std::to_string(kMaxJobs) + ", not " + EscapeControls(value) + "\n";
                return false;
            }
            args->jobs = static_cast<int>(jobs);
        } else {
            *err += std::string("quibrox-levels: unknown option ") + EscapeControls(arg) + "\n";
            return false;
        }
    }
    // Tested after the loop, so that --solve may come anywhere among the options. An explicit
    // "--jobs 1" cannot be told from the default and passes without --solve.
    if (!args->check.solve &&
        (args->check.search.optimal || args->solutionsPath != nullptr || args->jobs != 1)) {
        *err += "quibrox-levels: --optimal, --solutions and --jobs go with --solve\n";
        return false;
    }
    if (!args->help && args->files.empty()) {
        *err += "quibrox-levels: no level file given\n";
        return false;
    }
    return true;
}

}  // namespace

// The game's messages escape names the same way.
std::string EscapeControls(const std::string& text) { return host::EscapeControls(text); }

// With JSON the opening goes out from the constructor, so emit and whatever it captures must be
// ready before the writer is made.
ReportWriter::ReportWriter(bool json, bool withArchive,
                           std::function<void(const std::string&)> emit)
    : json_(json), withArchive_(withArchive), emit_(std::move(emit)) {
    if (json_) emit_("{\"files\": [");
}

// The separator is written before each file but the first, not after each one, because the writer
// cannot know whether another file will come.
void ReportWriter::BeginFile(const FileReport& file) {
    levelsInFile_ = 0;
    if (!file.errors.empty()) ++badFiles_;
    if (json_) {
        emit_(std::string(files_ > 0 ? ",\n  " : "\n  ") + "{\"file\": " + JsonString(file.file) +
              ", \"name\": " + JsonString(file.name) + ", \"listed\": " + JsonBool(file.listed) +
              ", \"errors\": " + JsonStrings(file.errors) +
              ", \"warnings\": " + JsonStrings(file.warnings) + ", \"levels\": [");
    } else {
        // Reports that went through a sink hold no levels, so their count comes from nLevels;
        // reports passed to FormatText carry the levels themselves.
        size_t n = file.levels.empty() ? file.nLevels : file.levels.size();
        std::string out = EscapeControls(file.file) + ": " + std::to_string(n) +
                          (n == 1 ? " level" : " levels") +
                          (file.listed ? ", listed" : ", not listed") + "\n";
        AppendProblems(file.errors, "  ", "error", &out);
        AppendProblems(file.warnings, "  ", "warning", &out);
        emit_(out);
    }
    ++files_;
}

// A level with both errors and warnings counts in both totals, so the two may add up to more than
// the number of levels.
void ReportWriter::Level(const LevelReport& level) {
    ++levels_;
    if (!level.errors.empty()) ++withErrors_;
    if (!level.warnings.empty()) ++withWarnings_;
    if (json_)
        emit_((levelsInFile_ > 0 ? ",\n    " : "\n    ") + JsonLevel(level, withArchive_));
    else
        emit_(TextLevel(level, withArchive_));
    ++levelsInFile_;
}

// Closes the levels array and the file's object, on the same line when the array is empty.
void ReportWriter::EndFile() {
    if (json_) emit_(levelsInFile_ == 0 ? "]}" : "\n  ]}");
}

// Closes the files array and adds the "interrupted" key. It relies on EndFile having closed the
// last file. In text mode nothing is written here; RunCli reports the stop on its error output.
void ReportWriter::Stopped() {
    if (json_) emit_(files_ == 0 ? "], \"interrupted\": true}\n" : "\n], \"interrupted\": true}\n");
}

void ReportWriter::Finish() {
    if (json_) {
        emit_(files_ == 0 ? "]}\n" : "\n]}\n");
        return;
    }
    std::string out = std::to_string(files_) + (files_ == 1 ? " file, " : " files, ") +
                      std::to_string(levels_) + (levels_ == 1 ? " level: " : " levels: ") +
                      std::to_string(withErrors_) + " with errors, " +
                      std::to_string(withWarnings_) + " with warnings";
    // Errors of a file as a whole are not in withErrors_, which counts levels. Without this part,
    // a file that could not be read would leave a summary with 0 errors.
    if (badFiles_ > 0)
        out +=
            "; " + std::to_string(badFiles_) +
            (badFiles_ == 1 ? " file with errors of its own" : " files with errors of their own");
    emit_(out + "\n");
}

namespace {

// Runs finished reports through the same writer as a live run, so that the collected text and the
// streamed text cannot drift apart.
std::string Format(const std::vector<FileReport>& reports, bool json, bool withArchive) {
    std::string out;
    ReportWriter writer(json, withArchive, [&out](const std::string& text) { out += text; });
    for (const FileReport& file : reports) {
        writer.BeginFile(file);
        for (const LevelReport& level : file.levels) writer.Level(level);
        writer.EndFile();
    }
    writer.Finish();
    return out;
}

}  // namespace

std::string FormatText(const std::vector<FileReport>& reports, bool withArchive) {
    return Format(reports, false, withArchive);
}

std::string FormatJson(const std::vector<FileReport>& reports, bool withArchive) {
    return Format(reports, true, withArchive);
}

namespace {

std::string SignalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(signal);
}

// The files the run reads, by identity. With --solutions every level file
// must exist, so that a mistyped name cannot cost the solutions of an
// earlier run; a missing file is otherwise an error of its own in the report.
bool FindInputs(const Arguments& args, std::vector<InputFile>* inputs, std::string* err) {
    // A file without an identity is left out of inputs, as there is nothing yet that an output
    // could overwrite. With --solutions it ends the run here, before OpenOutput can empty the
    // file.
    for (const std::string& file : args.files) {
        InputFile input = {file, "a level file", {}};
        if (IdentityOf(file, &input.identity)) {
            inputs->push_back(input);
        } else if (args.solutionsPath != nullptr) {
            *err += "quibrox-levels: cannot read " + EscapeControls(file) + ": " +
                    std::strerror(errno) + "; nothing checked, " +
                    EscapeControls(args.solutionsPath) + " is left as it was\n";
            return false;
        }
    }
    if (args.archivePath != nullptr) {
        InputFile input = {args.archivePath, "the archive", {}};
        // A missing archive is no error, even with --solutions: LoadArchive takes it as an empty
        // one.
        if (IdentityOf(args.archivePath, &input.identity)) inputs->push_back(input);
    }
    return true;
}

// The report or the messages going into an input would destroy it.
bool StreamsClear(const std::vector<InputFile>& inputs, const CliIo& io) {
    // For example, "quibrox-levels a.txt >> a.txt" would add the report to the level file being
    // checked. This has to run before the first report text goes out.
    for (const StreamFile& stream : io.streams) {
        for (const InputFile& input : inputs) {
            if (!(stream.identity == input.identity)) continue;
            std::string message = std::string("quibrox-levels: ") +
                                  (stream.fd == 2 ? "standard error" : "standard output") +
                                  " goes into " + EscapeControls(input.name) + ", " + input.what +
                                  " of this run; nothing checked\n" + kSeeHelp;
            // Not into the stream that is the input.
            if (stream.fd == 2)
                io.out(message);
            else
                io.err(message);
            return false;
        }
    }
    return true;
}

}  // namespace

int RunCli(int argc, const char* const* argv, const CliIo& io) {
    std::atomic<int> ownStop{0};
    // CheckFiles is thus handed a valid stop word even when the caller supplies none.
    std::atomic<int>* stop = io.stop != nullptr ? io.stop : &ownStop;
    bool errFailed = false;
    // A failed message does not end the run; it is remembered and turns the final status into 1.
    auto say = [&](const std::string& text) {
        if (!text.empty() && !io.err(text)) errFailed = true;
    };
    Arguments args;
    std::string problem;
    if (!ParseArguments(argc, argv, &args, &problem)) {
        say(problem + kSeeHelp);
        return 2;
    }
    if (args.help) {
        if (io.out(std::string(kUsage) + kHelp)) return 0;
        say(std::string("quibrox-levels: cannot write the help: ") + std::strerror(errno) + "\n");
        return 1;
    }
    std::vector<InputFile> inputs;
    if (!FindInputs(args, &inputs, &problem)) {
        say(problem + kSeeHelp);
        return 2;
    }
    // StreamsClear has already printed its message, to the stream that is not the input.
    if (!StreamsClear(inputs, io)) return 2;
    Archive archive;
    if (args.archivePath != nullptr) {
        std::string message;
        if (!LoadArchive(args.archivePath, &archive, &message)) {
            say("quibrox-levels: " + EscapeControls(message) + "\n" + kSeeHelp);
            return 2;
        }
        // The archive did load; this is a note, such as for a missing file, and the run goes on.
        if (!message.empty()) say("quibrox-levels: " + EscapeControls(message) + "\n");
    }
    // Emptied only now: it is none of the inputs, which are all known.
    int solutions = -1;
    if (args.solutionsPath != nullptr) {
        std::string message;
        // The streams go in as well, so that --solutions cannot name the file that the report is
        // redirected into.
        solutions = OpenOutput(args.solutionsPath, inputs, io.streams, &message);
        if (solutions < 0) {
            say("quibrox-levels: " + message + "\n" + kSeeHelp);
            return 2;
        }
    }

    // The first output that fails stops the run; the message names it.
    std::string failed;
    // Reads errno, so it must be called right after the call that failed. Only the first failure
    // is kept, since later ones may just follow from it.
    auto fail = [&](const std::string& what) {
        if (failed.empty()) failed = what + ": " + std::strerror(errno);
        return false;
    };
    // Out level by level: at once after a search; quick levels go out
    // together, so that millions of them are not millions of writes, yet
    // none waits long.
    std::string pending;
    auto lastOut = std::chrono::steady_clock::now();
    auto emit = [&](const std::string& text) { pending += text; };
    auto flush = [&](bool now) {
        if (pending.empty() || !failed.empty()) return;
        auto time = std::chrono::steady_clock::now();
        // Ten quick levels of 100 bytes make 1000 bytes, far below the 65536 of a chunk, so they
        // wait together until a call comes 50 ms or more after the last write.
        if (!now && pending.size() < kReportChunk && time - lastOut < kReportDelay) return;
        if (!io.out(pending)) fail("the report");
        pending.clear();
        lastOut = time;
    };
    int status = 0;
    ReportWriter writer(args.json, archive.given, emit);
    OrderedSink sink;
    std::string file;
    sink.file = [&](const FileReport& report) {
        if (!report.errors.empty()) status = 1;
        // Kept for the solutions rows, because a LevelReport does not name its file.
        file = report.file;
        writer.BeginFile(report);
        flush(false);
        // False tells CheckFiles that an output has failed and that further work would be lost.
        return failed.empty();
    };
    sink.level = [&](const LevelReport& level) {
        if (!level.errors.empty()) status = 1;
        writer.Level(level);
        flush(level.solve.attempted);
        // Levels without a solution get a row too, with an empty third column, so rows and levels
        // stay in step. Escaping the file name turns a tab in it into \x09, which keeps the
        // columns apart.
        if (solutions >= 0 && failed.empty() &&
            !WriteAll(solutions, EscapeControls(file) + '\t' + std::to_string(level.number) + '\t' +
                                     level.solve.solution + '\n'))
            fail(EscapeControls(args.solutionsPath));
        return failed.empty();
    };
    sink.endFile = [&]() {
        writer.EndFile();
        flush(false);
        return failed.empty();
    };
    FilesOutcome outcome = CheckFiles(args.files, archive.given ? &archive : nullptr, args.check,
                                      args.jobs, stop, sink);
    // Used only to name the signal in the message. Whether the run was cut short is taken from
    // outcome.stopped, which also chooses between the two endings.
    int signal = stop->load();
    // After a failed output no ending is written, since the report already has a gap.
    if (failed.empty()) {
        if (outcome.stopped)
            writer.Stopped();
        else
            writer.Finish();
        flush(true);
    }
    // Closed even after an earlier failure, and a close that fails counts as a failed write,
    // because some file systems report the loss only here.
    if (solutions >= 0 && close(solutions) != 0) fail(EscapeControls(args.solutionsPath));
    // Tested after the last flush and the close, as both may set it. A failed output takes
    // precedence over a stop: the message below says every finished level is out, which would then
    // be untrue.
    if (!failed.empty()) {
        say("quibrox-levels: cannot write " + failed + "\n");
        status = 1;
    } else if (outcome.stopped && signal > 0) {
        std::string abandoned =
            outcome.abandoned == 0
                ? ""
                : "; the search of " +
                      Count(static_cast<int>(outcome.abandoned), "level", "levels") +
                      " was abandoned";
        say("quibrox-levels: stopped by " + SignalName(signal) +
            ": the report and the solutions hold every level finished" + abandoned + "\n");
        status = 1;
    }
    if (errFailed) status = 1;
    return status;
}

// The callback returns nothing, so each write counts as done and the run never ends for a failed
// report. No streams are listed either, so StreamsClear has nothing to compare.
int RunCli(int argc, const char* const* argv, const std::function<void(const std::string&)>& out,
           std::string* err) {
    CliIo io;
    io.out = [&out](const std::string& text) {
        out(text);
        return true;
    };
    io.err = [err](const std::string& text) {
        *err += text;
        return true;
    };
    return RunCli(argc, argv, io);
}

// The cast is needed because isupper is undefined for a negative char. "rRlU" gives 2.
int CountPushes(const std::string& lurd) {
    return static_cast<int>(std::count_if(lurd.begin(), lurd.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) != 0;
    }));
}

std::vector<int> ReadPublishedPushes(const std::string& path) {
    std::vector<int> pushes;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t at = 0;
        // Six tabs lead to the seventh column. A row with fewer leaves at at npos and later gets
        // -1, so that the result keeps one entry per row and its index matches the table. A file
        // that cannot be opened gives an empty vector.
        for (int column = 0; column < 6 && at != std::string::npos; ++column) {
            at = line.find('\t', at);
            if (at != std::string::npos) ++at;
        }
        std::string solution;
        // When the solution is the last column, find returns npos and the length becomes huge;
        // substr cuts it at the end of the line.
        if (at != std::string::npos) solution = line.substr(at, line.find('\t', at) - at);
        pushes.push_back(solution.empty() ? -1 : CountPushes(solution));
    }
    return pushes;
}

// Adds to both strings without clearing them, so text from an earlier call stays in front.
int RunCli(int argc, const char* const* argv, std::string* out, std::string* err) {
    return RunCli(
        argc, argv, [out](const std::string& text) { *out += text; }, err);
}

std::string JsonText(const std::string& text) { return JsonString(text); }

}  // namespace levelcheck
