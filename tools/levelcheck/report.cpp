// What quibrox-levels prints, and its command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/levelcheck/levelcheck.h"

namespace levelcheck {
namespace {

const char kUsage[] = "usage: quibrox-levels [--json] [--archive FILE] FILE...\n";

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
    "  --help          print this text\n"
    "\n"
    "Exit status: 0 when no level has an error, 1 when one has or a file\n"
    "cannot be checked, 2 for bad arguments.\n";

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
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
    out += ", \"errors\": " + JsonStrings(level.errors) +
           ", \"warnings\": " + JsonStrings(level.warnings) + "}";
    return out;
}

void AppendProblems(const std::vector<std::string>& texts, const char* indent, const char* kind,
                    std::string* out) {
    for (const std::string& text : texts) *out += std::string(indent) + kind + ": " + text + "\n";
}

std::string TextLevel(const LevelReport& level, bool withArchive) {
    std::string out = "  level " + std::to_string(level.number) + " (";
    out += level.firstLine == level.lastLine
               ? "line " + std::to_string(level.firstLine)
               : "lines " + std::to_string(level.firstLine) + "-" + std::to_string(level.lastLine);
    out += ")";
    if (!level.displayName.empty()) out += " " + level.displayName;
    out += ": " + std::to_string(level.width) + "x" + std::to_string(level.height) + ", boxes " +
           std::to_string(level.boxes) + ", goals " + std::to_string(level.goals) + ", on goals " +
           std::to_string(level.boxesOnGoals);
    if (withArchive) {
        out += level.offered ? ", offered" : ", not offered";
        if (level.solved) out += ", solved";
    }
    out += "\n";
    AppendProblems(level.errors, "    ", "error", &out);
    AppendProblems(level.warnings, "    ", "warning", &out);
    return out;
}

bool ParseArguments(int argc, const char* const* argv, bool* json, const char** archivePath,
                    std::vector<std::string>* files, bool* help, std::string* err) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            files->push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            *help = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            *json = true;
        } else if (std::strcmp(arg, "--archive") == 0) {
            if (i + 1 >= argc) {
                *err += "quibrox-levels: --archive needs a file\n";
                return false;
            }
            *archivePath = argv[++i];
        } else if (std::strncmp(arg, "--archive=", 10) == 0 && arg[10] != '\0') {
            *archivePath = arg + 10;
        } else {
            *err += std::string("quibrox-levels: unknown option ") + arg + "\n";
            return false;
        }
    }
    if (!*help && files->empty()) {
        *err += "quibrox-levels: no level file given\n";
        return false;
    }
    return true;
}

}  // namespace

std::string FormatText(const std::vector<FileReport>& reports, bool withArchive) {
    std::string out;
    size_t nLevels = 0;
    size_t nWithErrors = 0;
    size_t nWithWarnings = 0;
    size_t nBadFiles = 0;
    for (const FileReport& file : reports) {
        if (!file.errors.empty()) ++nBadFiles;
        out += file.file + ": " + std::to_string(file.levels.size()) +
               (file.levels.size() == 1 ? " level" : " levels") +
               (file.listed ? ", listed" : ", not listed") + "\n";
        AppendProblems(file.errors, "  ", "error", &out);
        AppendProblems(file.warnings, "  ", "warning", &out);
        for (const LevelReport& level : file.levels) {
            out += TextLevel(level, withArchive);
            ++nLevels;
            if (!level.errors.empty()) ++nWithErrors;
            if (!level.warnings.empty()) ++nWithWarnings;
        }
    }
    out += std::to_string(reports.size()) + (reports.size() == 1 ? " file, " : " files, ") +
           std::to_string(nLevels) + (nLevels == 1 ? " level: " : " levels: ") +
           std::to_string(nWithErrors) + " with errors, " + std::to_string(nWithWarnings) +
           " with warnings";
    if (nBadFiles > 0)
        out +=
            "; " + std::to_string(nBadFiles) +
            (nBadFiles == 1 ? " file with errors of its own" : " files with errors of their own");
    return out + "\n";
}

std::string FormatJson(const std::vector<FileReport>& reports, bool withArchive) {
    std::string out = "{\"files\": [";
    for (size_t f = 0; f < reports.size(); ++f) {
        const FileReport& file = reports[f];
        out += f > 0 ? ",\n  " : "\n  ";
        out += "{\"file\": " + JsonString(file.file) + ", \"name\": " + JsonString(file.name) +
               ", \"listed\": " + JsonBool(file.listed) +
               ", \"errors\": " + JsonStrings(file.errors) +
               ", \"warnings\": " + JsonStrings(file.warnings) + ", \"levels\": [";
        for (size_t i = 0; i < file.levels.size(); ++i)
            out += (i > 0 ? ",\n    " : "\n    ") + JsonLevel(file.levels[i], withArchive);
        out += file.levels.empty() ? "]}" : "\n  ]}";
    }
    out += reports.empty() ? "]}\n" : "\n]}\n";
    return out;
}

int RunCli(int argc, const char* const* argv, std::string* out, std::string* err) {
    bool json = false;
    bool help = false;
    const char* archivePath = nullptr;
    std::vector<std::string> files;
    if (!ParseArguments(argc, argv, &json, &archivePath, &files, &help, err)) {
        *err += kUsage;
        return 2;
    }
    if (help) {
        *out += kUsage;
        *out += kHelp;
        return 0;
    }
    Archive archive;
    if (archivePath != nullptr) {
        std::string message;
        if (!LoadArchive(archivePath, &archive, &message)) {
            *err += "quibrox-levels: " + message + "\n" + kUsage;
            return 2;
        }
    }
    std::vector<FileReport> reports;
    int status = 0;
    for (const std::string& file : files) {
        reports.push_back(CheckFile(file, archivePath != nullptr ? &archive : nullptr));
        if (HasErrors(reports.back())) status = 1;
    }
    *out += json ? FormatJson(reports, archive.given) : FormatText(reports, archive.given);
    return status;
}

}  // namespace levelcheck
