// quibrox-levels --import: the sources are read whole, one after another,
// and cut into boards twice: once to count what will be written (so that
// the names are known, and checked, before anything is written), once to
// write. Then every written file is checked as quibrox-levels FILE checks
// it, and solutions are replayed by the game's own rule.
#include "tools/levelimport/cli.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/levelcheck/levelcheck.h"
#include "frontend/level_import/level_import.h"

namespace levelimport {
namespace {

const char kUsage[] =
    "usage: quibrox-levels --import [--out DIR] [--name NAME] [--solutions FILE] [--json]\n"
    "                      [--force] FILE...\n";

// The 256 is typed into this text while the code goes by kLevelsPerFile, so the two have to be
// changed together.
const char kHelp[] =
    "Brings level files of the common plain-text form into the game's: levels\n"
    "separated by blank lines, \"-\" or \"_\" floors, run-length rows (groups\n"
    "too: \"3(#-)\"), rows joined by \"|\", titles, \"Title:\" and other fields,\n"
    "\";\" comments and LURD solutions; 8-bit text, UTF-8, or UTF-16 with its\n"
    "byte-order mark. Every level is written with its title on a line before\n"
    "it, at most 256 to a file: NAME.qbl, or NAME1.qbl, NAME2.qbl, ... Levels\n"
    "the game cannot play are left out and named. Each written file is then\n"
    "checked as quibrox-levels FILE checks it.\n"
    "\n"
    "  --out DIR        write into DIR (default: the current folder)\n"
    "  --name NAME      the files' name (default: made from the name of the\n"
    "                   first FILE that holds a level)\n"
    "  --solutions FILE write the sources' solutions that the game's rules\n"
    "                   replay, one line per written level: file, level\n"
    "                   number, solution (tab-separated)\n"
    "  --json           print the result as JSON\n"
    "  --force          replace files already there (never one of the FILEs)\n"
    "\n"
    "Nothing is replaced without --force: a name already taken stops the\n"
    "import before anything is written.\n"
    "\n"
    "Exit status: 0 when every level was written and the check found no error,\n"
    "1 when a level was left out, a name was taken, a file could not be\n"
    "written or the check found an error, 2 for bad arguments.\n";

struct Arguments {
    std::string out = ".";
    std::string name;
    std::string solutions;
    bool json = false;
    bool force = false;
    bool help = false;
    std::vector<std::string> files;
};

// Fills args from left to right, so a later --out, --name or --solutions replaces an earlier one.
// On false the message is already in err, and the caller adds the usage.
bool Parse(int argc, const char* const* argv, Arguments* args, std::string* err) {
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Tries arg as one option with a value: 1 when taken, 0 when arg is something else, -1
        // when the value is missing. In the form "--out DIR" it moves i on, so the loop does not
        // read DIR again as a file.
        auto value = [&](const char* option, std::string* into) {
            std::string prefix = std::string(option) + "=";
            if (arg == option) {
                if (i + 1 >= argc) {
                    *err += std::string("quibrox-levels: ") + option + " needs a value\n";
                    return -1;
                }
                *into = argv[++i];
                return 1;
            }
            // The form "--out=DIR". With nothing after the "=" it does not match, and the argument
            // ends up as an unknown option.
            if (arg.compare(0, prefix.size(), prefix) == 0 && arg.size() > prefix.size()) {
                *into = arg.substr(prefix.size());
                return 1;
            }
            return 0;
        };
        // After "--" everything is a file, even a name that starts with a dash. An empty argument
        // and a lone "-" count as files too, and reading them decides what becomes of them.
        if (ended || arg.empty() || arg[0] != '-' || arg == "-") {
            args->files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            ended = true;
            continue;
        }
        // The word that chose this command is still among the arguments, as argv is passed on
        // whole.
        if (arg == "--import") continue;
        if (arg == "--json") {
            args->json = true;
            continue;
        }
        if (arg == "--force") {
            args->force = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            args->help = true;
            continue;
        }
        int got = 0;
        for (auto [option, into] :
             {std::pair{"--out", &args->out}, std::pair{"--name", &args->name},
              std::pair{"--solutions", &args->solutions}}) {
            // Once one option has answered, the others are not asked: their 0 would overwrite a 1
            // or a -1, and a good option would be reported as unknown.
            if (got == 0) got = value(option, into);
        }
        if (got < 0) return false;
        if (got == 0) {
            *err +=
                "quibrox-levels: unknown option for --import: " + levelcheck::EscapeControls(arg) +
                "\n";
            return false;
        }
    }
    // --help is enough by itself; every other call needs a file.
    if (!args->help && args->files.empty()) {
        *err += "quibrox-levels: --import needs a level file\n";
        return false;
    }
    return true;
}

// The space in front belongs to the quoted title, so a level without one leaves no gap in the
// line.
std::string Quoted(const std::string& title) {
    return title.empty() ? std::string() : " \"" + levelcheck::EscapeControls(title) + "\"";
}

// The start of a message about one source level, such as: a.txt:12: level 3 "Title".
std::string Where(const SourceLevel& level) {
    return levelcheck::EscapeControls(level.source) + ":" + std::to_string(level.line) +
           ": level " + std::to_string(level.number) + Quoted(level.title);
}

struct Written {
    std::string file;   // path as printed
    int number;         // 1-based in the file
    SourceLevel level;  // without rows
};

// Points into the list of written levels, which must not grow or be cleared while these are in
// use.
struct Refused {
    const Written* written;
    std::string why;
};

std::string J(const std::string& text) { return levelcheck::JsonText(text); }

}  // namespace

bool IsImportCommand(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--import") == 0) return true;
    }
    return false;
}

// Runs in a fixed order: read and count the sources, settle and check the names, write under
// temporary names, commit, replay the solutions, check the files, print. Bad arguments and
// unreadable sources return 2 before anything is written; later trouble is kept in `stop` or
// `status`, so that the report is still finished. The first pass fixes the number of files and the
// second fills them, so both must count the same levels.
int RunImportCli(int argc, const char* const* argv,
                 const std::function<void(const std::string&)>& out, std::string* err) {
    Arguments args;
    if (!Parse(argc, argv, &args, err)) {
        *err += kUsage;
        return 2;
    }
    // Comes before the look at the folder, so help is printed even with a wrong --out.
    if (args.help) {
        out(std::string(kUsage) + kHelp);
        return 0;
    }
    struct stat st;
    // The folder has to exist already; it is not created here.
    if (stat(args.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *err += "quibrox-levels: --out " + levelcheck::EscapeControls(args.out) +
                ": no such folder\n" + kUsage;
        return 2;
    }

    // Every source read and counted before anything is written.
    std::vector<std::string> sources(args.files.size());
    size_t nLevels = 0;
    // The name comes from the first source with a level: a NOTICE or a
    // solutions list given first (a folder's "*") does not name the output.
    size_t namer = 0;
    // The texts stay in `sources` for the second pass, so both passes cut the very same bytes even
    // if a file changes in between.
    for (size_t i = 0; i < args.files.size(); ++i) {
        std::string why;
        if (!ReadSource(args.files[i], &sources[i], &why)) {
            *err +=
                "quibrox-levels: " + levelcheck::EscapeControls(args.files[i]) + ": " + why + "\n";
            return 2;
        }
        SourceReader reader(sources[i].data(), sources[i].size(), args.files[i]);
        SourceLevel level;
        const size_t before = nLevels;
        while (reader.Next(&level))
            if (level.skip.empty()) ++nLevels;
        // True for one source at most. With running totals 0, 5 and 9 after three sources, the
        // second sets it (before is 0, nLevels 5) and the third does not (before is 5).
        if (before == 0 && nLevels > 0) namer = i;
    }
    const size_t nFiles = FilesFor(nLevels);
    std::string name = args.name.empty() ? DefaultName(args.files[namer], nFiles) : args.name;
    // With no level to write there are no files, yet the name is still checked as if for one, so a
    // bad --name is reported either way.
    if (std::string problem = NameProblem(name, nFiles == 0 ? 1 : nFiles); !problem.empty()) {
        *err += "quibrox-levels: --name " + levelcheck::EscapeControls(name) + ": " + problem +
                "\n" + kUsage;
        return 2;
    }
    // Trailing slashes go, so "out//" becomes "out", but a lone "/" stays. For "." the paths below
    // get no folder in front, which keeps the printed names short.
    std::string dir = args.out;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<std::string> paths;
    for (size_t i = 0; i < nFiles; ++i)
        paths.push_back((dir == "." ? std::string() : dir + "/") + OutputName(name, i, nFiles));
    // The solutions file is held to the same two checks as the level files: it must not be a
    // source, and its name must be free unless --force is given.
    std::vector<std::string> outputs = paths;
    if (!args.solutions.empty()) outputs.push_back(args.solutions);
    // Holds with --force as well, since that replaces outputs but never a source.
    for (const std::string& path : outputs)
        for (const std::string& input : args.files)
            if (SameFile(path, input)) {
                *err += "quibrox-levels: " + levelcheck::EscapeControls(path) +
                        " is one of the files to import: it is never written over\n" + kUsage;
                return 2;
            }
    int status = 0;
    // The message of the first failure. While it is empty the import goes on; once set, nothing
    // more is written, but the sources are still read to the end so that the report covers all
    // their levels.
    std::string stop;
    // The lines of a plain run; --json says it all at the end.
    auto say = [&](const std::string& text) {
        if (!args.json) out(text);
    };
    // Looks at every output before the first is made, so one taken name keeps the whole set from
    // being written.
    if (!args.force)
        for (const std::string& path : outputs)
            if (Taken(path)) {
                stop = path + " is already there: nothing was written (--force replaces it)";
                break;
            }

    // The writing, level by level, each file under a temporary name.
    std::vector<Written> written;
    size_t nWritten = 0;
    const bool keepLevels = args.json || !args.solutions.empty();
    std::vector<SourceLevel> skipped;
    std::vector<std::string> problems;
    std::string report;
    // None when the import has already stopped, which leaves nothing to create, commit or discard
    // below.
    std::vector<SafeFile> files(stop.empty() ? nFiles : 0);
    for (size_t s = 0; s < sources.size(); ++s) {
        SourceReader reader(sources[s].data(), sources[s].size(), args.files[s]);
        SourceLevel level;
        size_t fromThis = 0;
        const size_t skippedBefore = skipped.size();
        // Matches no index, so the first level written from each source puts that source's header
        // in front.
        size_t lastFile = SIZE_MAX;
        while (reader.Next(&level)) {
            // The same test as in the counting pass: a level left out takes no place in a file and
            // does not move nWritten.
            if (!level.skip.empty()) {
                report += Where(level) + ": left out: " + level.skip + "\n";
                level.rows.clear();
                // The report line above has to come first, as the level is moved away here.
                skipped.push_back(std::move(level));
                continue;
            }
            ++fromThis;
            for (const std::string& note : level.notes) report += Where(level) + ": " + note + "\n";
            // Comes after the notes and the count, so a stopped import still reports the level.
            if (!stop.empty()) continue;
            // With the 256 to a file that the help names, levels 0 to 255 go to file 0, and level
            // 256 opens file 1 as its number 1.
            size_t index = nWritten / kLevelsPerFile;
            std::string why;
            // A file is created when its first level arrives. If that fails, this level and those
            // after it are only reported.
            if (nWritten % kLevelsPerFile == 0 && !files[index].Create(dir, &why)) {
                stop = why;
                continue;
            }
            // A source that runs over from one file into the next writes its header in both, and a
            // file that holds several sources has one header for each.
            if (lastFile != index) files[index].Write(HeaderText(args.files[s], reader.Header()));
            lastFile = index;
            files[index].Write(LevelFileText(level));
            level.rows.clear();
            // Kept only for what is said of each level later: a plain run
            // holds no more than the current level.
            if (keepLevels)
                written.push_back({paths[index], static_cast<int>(nWritten % kLevelsPerFile) + 1,
                                   std::move(level)});
            ++nWritten;
        }
        for (const std::string& p : reader.Problems()) {
            problems.push_back(args.files[s] + ": " + p);
            report += levelcheck::EscapeControls(args.files[s]) + ": " + p + "\n";
        }
        const size_t leftOut = skipped.size() - skippedBefore;
        // The counts are known only after the source is read, so the summary line is put in front
        // of the details gathered so far.
        report = levelcheck::EscapeControls(args.files[s]) + ": " + std::to_string(fromThis) +
                 (fromThis == 1 ? " level" : " levels") +
                 (leftOut > 0 ? ", " + std::to_string(leftOut) + " left out" : std::string()) +
                 "\n" + report;
        say(report);
        report.clear();
    }
    // Levels left out and problems in a source make the exit status 1, though the other levels are
    // still written.
    if (!skipped.empty() || !problems.empty()) status = 1;
    if (nLevels == 0 && stop.empty()) stop = "no level the game can play: nothing was written";

    std::vector<std::string> placed;
    // Files get their final names only after every level has been written, so a stop during the
    // writing leaves none of them behind. A commit that fails halfway keeps the earlier files, and
    // `placed` names exactly those.
    for (size_t i = 0; stop.empty() && i < files.size(); ++i) {
        bool taken = false;
        std::string why;
        if (!files[i].Commit(paths[i], args.force, &taken, &why)) {
            stop = why;
            break;
        }
        placed.push_back(paths[i]);
        // The last file holds the rest: 300 levels at 256 to a file give 256, then min(256, 300 -
        // 256) = 44.
        const size_t inFile = std::min<size_t>(kLevelsPerFile, nLevels - i * kLevelsPerFile);
        say("wrote " + levelcheck::EscapeControls(paths[i]) + ": " + std::to_string(inFile) +
            (inFile == 1 ? " level\n" : " levels\n"));
    }
    // Called for committed files as well, so it relies on Discard leaving those where they are.
    for (SafeFile& f : files) f.Discard();
    // Unless every file got its name, no level is listed as written, though files already placed
    // are still checked and listed.
    if (placed.size() < paths.size()) written.clear();

    // Solutions, each replayed on the level as written.
    std::vector<Refused> refused;
    size_t nSolutions = 0;
    // Must follow the commits, because the replay is given the final path of each file.
    if (stop.empty() && !args.solutions.empty()) {
        std::string text;
        for (const Written& w : written) {
            std::string good;
            std::string why;
            for (const std::string& s : w.level.solutions) {
                // Written numbers start at 1, the index for the replay at 0. The first solution
                // that replays is taken and the rest are not tried.
                if (levelcheck::ReplaySolution(w.file, w.number - 1, s, &why)) {
                    good = s;
                    break;
                }
            }
            // A level that came with no solution is not a refusal. The pointer holds because
            // `written` does not change from here on.
            if (good.empty() && !w.level.solutions.empty()) refused.push_back({&w, why});
            if (!good.empty()) ++nSolutions;
            // Each written level gets a line, with an empty third field when no solution replayed,
            // so the lines match the levels one to one.
            text += levelcheck::EscapeControls(w.file) + "\t" + std::to_string(w.number) + "\t" +
                    good + "\n";
        }
        SafeFile file;
        std::string why;
        bool taken = false;
        // The part before the last slash: "out/s.txt" gives "out", and "s.txt" gives an empty
        // string, which becomes "." below.
        std::string folder =
            args.solutions.substr(0, args.solutions.find_last_of('/') == std::string::npos
                                         ? 0
                                         : args.solutions.find_last_of('/'));
        if (!file.Create(folder.empty() ? "." : folder, &why) || !file.Write(text) ||
            !file.Commit(args.solutions, args.force, &taken, &why)) {
            stop = why;
        } else {
            std::string line = "solutions: " + std::to_string(nSolutions) + " replayed by the " +
                               "game's rules, written to " +
                               levelcheck::EscapeControls(args.solutions) + "\n";
            for (const Refused& r : refused)
                line += Where(r.written->level) + ": solution at line " +
                        std::to_string(r.written->level.solutionLine) +
                        " refused: " + levelcheck::EscapeControls(r.why) + "\n";
            say(line);
        }
    }
    // Not a return: files placed before the failure still go through the check, and the JSON still
    // comes out with the error in it.
    if (!stop.empty()) {
        status = 1;
        *err += "quibrox-levels: " + levelcheck::EscapeControls(stop) + "\n";
    }

    // The check of what was written, word for word as quibrox-levels FILE.
    std::string check;
    if (!placed.empty()) {
        std::vector<const char*> checkArgs = {"quibrox-levels"};
        if (args.json) checkArgs.push_back("--json");
        // Keeps a path that starts with a dash from being read as an option of the checker.
        checkArgs.push_back("--");
        // The pointers belong to the strings in `placed`, which must stay unchanged until RunCli
        // returns.
        for (const std::string& p : placed) checkArgs.push_back(p.c_str());
        std::string checkErr;
        int checked = levelcheck::RunCli(static_cast<int>(checkArgs.size()), checkArgs.data(),
                                         &check, &checkErr);
        *err += checkErr;
        // Whatever non-zero status the checker gives, the import returns 1; 2 is kept for its own
        // bad arguments.
        if (checked != 0) status = 1;
        // With --json the checker's output is held back, to become part of the one object printed
        // at the end.
        if (!args.json) out("\n" + check);
    }
    if (!args.json) return status;

    // The object is put together by hand: text from sources and paths goes through J for its
    // quotes and escapes, while numbers go in as they are.
    std::string json = "{\"files\": [";
    for (size_t i = 0; i < placed.size(); ++i)
        json += std::string(i > 0 ? ", " : "") + "{\"file\": " + J(placed[i]) + ", \"levels\": " +
                std::to_string(std::min<size_t>(kLevelsPerFile, nLevels - i * kLevelsPerFile)) +
                "}";
    json += "],\n \"levels\": [";
    for (size_t i = 0; i < written.size(); ++i) {
        const Written& w = written[i];
        std::string notes;
        for (size_t k = 0; k < w.level.notes.size(); ++k)
            notes += (k > 0 ? ", " : "") + J(w.level.notes[k]);
        json += std::string(i > 0 ? ",\n  " : "\n  ") + "{\"file\": " + J(w.file) +
                ", \"number\": " + std::to_string(w.number) + ", \"source\": " + J(w.level.source) +
                ", \"line\": " + std::to_string(w.level.line) + ", \"title\": " + J(w.level.title) +
                ", \"notes\": [" + notes + "]}";
    }
    json += "],\n \"skipped\": [";
    for (size_t i = 0; i < skipped.size(); ++i)
        json += std::string(i > 0 ? ",\n  " : "\n  ") + "{\"source\": " + J(skipped[i].source) +
                ", \"line\": " + std::to_string(skipped[i].line) +
                ", \"number\": " + std::to_string(skipped[i].number) +
                ", \"title\": " + J(skipped[i].title) + ", \"reason\": " + J(skipped[i].skip) + "}";
    json += "],\n \"problems\": [";
    for (size_t i = 0; i < problems.size(); ++i) json += (i > 0 ? ", " : "") + J(problems[i]);
    json += "]";
    if (!args.solutions.empty()) {
        json += ",\n \"solutions\": {\"file\": " + J(args.solutions) +
                ", \"replayed\": " + std::to_string(nSolutions) + ", \"refused\": [";
        for (size_t i = 0; i < refused.size(); ++i) {
            // Gives the level's place in the written file, but the line of its solution in the
            // source.
            const Written& w = *refused[i].written;
            json += std::string(i > 0 ? ", " : "") + "{\"file\": " + J(w.file) +
                    ", \"number\": " + std::to_string(w.number) +
                    ", \"source\": " + J(w.level.source) +
                    ", \"line\": " + std::to_string(w.level.solutionLine) +
                    ", \"reason\": " + J(refused[i].why) + "}";
        }
        json += "]}";
    }
    // This key is there only when something stopped the import, so its absence tells a reader that
    // nothing did.
    if (!stop.empty()) json += ",\n \"error\": " + J(stop);
    // The check's own JSON, as quibrox-levels --json FILE prints it.
    while (!check.empty() && check.back() == '\n') check.pop_back();
    // Goes in without quotes, as it is JSON already; null stands for a run that placed no file.
    json += ",\n \"check\": " + (check.empty() ? std::string("null") : check);
    json += ",\n \"status\": " + std::to_string(status) + "}\n";
    out(json);
    return status;
}

// Output is printed as it comes, while messages are gathered and written after the flush, so on a
// shared terminal they follow the report instead of landing inside it.
int ImportMain(int argc, const char* const* argv) {
    std::string err;
    int status = RunImportCli(
        argc, argv,
        [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }, &err);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}

}  // namespace levelimport
