// How the game reads one level file. The file is copied onto a scratch card
// folder and read there by the game's own code: the line reader and row
// test for the levels and their line numbers, Quibrox::CountNumberOfLevelsIn
// for the count, Level::LoadLevel (silent preview mode) for whether a level
// loads and for its flood-filled floor, and Quibrox::CreateLevelList for
// whether and how the list shows it.
#include "tools/levelcheck/levelcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/level_import/level_import.h"
#include "game/LevelText.h"
#include "game/Quibrox.h"
#include "host/HostApi.h"

namespace levelcheck {
namespace {

namespace fs = std::filesystem;

// A level file keeps its name on the scratch card when the game could open
// it by that name; a longer name could not even be stored in a list entry,
// so the loader reads it under this one (no ".qbl": the list ignores it).
const char kLoadAlias[] = "check.tmp";
const size_t kMaxCardName = sizeof(LevelSetDescription::fileName) - 1;
// Long lists of places are cut: the first few say enough.
const size_t kMaxPlacesShown = 8;

// A private card folder with its "system" folder, removed with everything
// in it when its last holder lets go: a search left to another thread keeps
// its file's folder for the replay after the file is done.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "quibrox-levels-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) return;
        root_ = buffer.data();
        ok_ = fs::create_directory(root_ / "system", ec);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ok() const { return ok_; }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
    bool ok_ = false;
};

// Makes a folder the game's card for as long as it lives; the previous card
// folder comes back afterwards.
class CardSwitch {
public:
    explicit CardSwitch(const fs::path& root) : previous_(host::CardDir()) {
        host::SetCardDir(root.string());
    }
    ~CardSwitch() { host::SetCardDir(previous_); }
    CardSwitch(const CardSwitch&) = delete;
    CardSwitch& operator=(const CardSwitch&) = delete;

private:
    std::string previous_;
};

// A scratch folder made the game's card while it lives.
class ScratchCard {
public:
    ScratchCard() : folder_(std::make_shared<ScratchFolder>()) {
        if (folder_->Ok()) switch_ = std::make_unique<CardSwitch>(folder_->Root());
    }
    ScratchCard(const ScratchCard&) = delete;
    ScratchCard& operator=(const ScratchCard&) = delete;

    bool Ok() const { return folder_->Ok(); }
    fs::path Path(const std::string& name) const { return folder_->Root() / "system" / name; }
    const std::shared_ptr<ScratchFolder>& Folder() const { return folder_; }

private:
    std::shared_ptr<ScratchFolder> folder_;
    std::unique_ptr<CardSwitch> switch_;  // declared last: the card goes back first
};

// The game's level list and archive are globals. The checker fills them
// with its own while it works and puts back what was there, so that it can
// run inside a process that also plays.
class GameStateGuard {
public:
    GameStateGuard()
        : list_(levelList),
          listCount_(levelListCount),
          listMax_(maxLevelListCount),
          archive_(Quibrox::levelArchive),
          nArchived_(Quibrox::nLevelsCompleted),
          maxArchived_(Quibrox::maxLevelsCompleted) {
        levelList = nullptr;
        levelListCount = 0;
        maxLevelListCount = 0;
        Quibrox::levelArchive = nullptr;
        Quibrox::nLevelsCompleted = 0;
        Quibrox::maxLevelsCompleted = 0;
    }
    ~GameStateGuard() {
        std::free(levelList);
        levelList = list_;
        levelListCount = listCount_;
        maxLevelListCount = listMax_;
        std::free(Quibrox::levelArchive);
        Quibrox::levelArchive = archive_;
        Quibrox::nLevelsCompleted = nArchived_;
        Quibrox::maxLevelsCompleted = maxArchived_;
    }
    GameStateGuard(const GameStateGuard&) = delete;
    GameStateGuard& operator=(const GameStateGuard&) = delete;

private:
    LevelSetDescription* list_;
    uint16_t listCount_;
    uint16_t listMax_;
    LevelArchiveRecord* archive_;
    int32_t nArchived_;
    int32_t maxArchived_;
};

// Makes records the game's archive (it frees the array with free).
void InstallArchive(const std::vector<LevelArchiveRecord>& records) {
    std::free(Quibrox::levelArchive);
    Quibrox::levelArchive = nullptr;
    Quibrox::nLevelsCompleted = 0;
    Quibrox::maxLevelsCompleted = 0;
    if (records.empty()) return;
    size_t bytes = records.size() * sizeof(LevelArchiveRecord);
    void* copy = std::malloc(bytes);
    if (copy == nullptr) return;
    std::memcpy(copy, records.data(), bytes);
    Quibrox::levelArchive = static_cast<LevelArchiveRecord*>(copy);
    Quibrox::nLevelsCompleted = static_cast<int32_t>(records.size());
    Quibrox::maxLevelsCompleted = Quibrox::nLevelsCompleted;
}

// An archive in which every level a list entry can name is solved: an
// unnamed record stands for its level of every file. With it the catalogue
// lists every level it would ever offer.
std::vector<LevelArchiveRecord> EverythingSolved() {
    std::vector<LevelArchiveRecord> records(kListedLevelsPerFile);
    for (int i = 0; i < kListedLevelsPerFile; ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].levelIndex = static_cast<uint8_t>(i);
    }
    return records;
}

// Copies at most limit bytes of from to to. A longer source is thereby
// still longer than any cap below limit, which is all the game asks of it.
bool CopyCapped(const fs::path& from, const fs::path& to, uint64_t limit) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    std::vector<char> chunk(64 * 1024);
    uint64_t copied = 0;
    while (copied < limit) {
        uint64_t room = limit - copied;
        std::streamsize want =
            static_cast<std::streamsize>(room < chunk.size() ? room : chunk.size());
        in.read(chunk.data(), want);
        std::streamsize got = in.gcount();
        if (got <= 0) break;
        out.write(chunk.data(), got);
        copied += static_cast<uint64_t>(got);
    }
    return !in.bad() && static_cast<bool>(out);
}

std::string CameraPath(const std::string& name) {
    char path[kPathBufferSize];
    BuildLevelPath(path, name.c_str(), name.size());
    return path;
}

// ---- the levels as the line reader gives them

struct TextRow {
    std::string_view text;  // the whole line, also past the game's 255 characters
    uint32_t line;
};

struct TextLevel {
    std::vector<TextRow> rows;
    std::vector<std::string> lineWarnings;  // separators that look like rows, cut lines
};

bool IsLevelCharacter(unsigned char c) { return c != '\0' && std::strchr(" #$*+.@", c) != nullptr; }

// A separator that an author most likely meant as a row: it has a wall and
// at least as many level marks as other visible characters. Titles and
// comments ("; Level #3") have more letters than marks and stay quiet.
bool LooksLikeBrokenRow(const LevelLine& line, std::string* warning) {
    int marks = 0;
    int others = 0;
    bool wall = false;
    uint32_t firstBad = 0;
    bool haveBad = false;
    for (uint32_t i = 0; i < line.length; ++i) {
        unsigned char c = static_cast<unsigned char>(line.start[i]);
        if (IsLevelCharacter(c)) {
            if (c == '#') wall = true;
            if (c != ' ') ++marks;
            continue;
        }
        if (!haveBad) {
            haveBad = true;
            firstBad = i;
        }
        if (c != '\t' && c != '\v' && c != '\f') ++others;
    }
    if (!wall || !haveBad || marks < others) return false;
    *warning = "line " + std::to_string(line.lineNumber) +
               " is read as a separator, not a level row: it holds " +
               levelimport::DescribeByte(static_cast<unsigned char>(line.start[firstBad])) +
               " (column " + std::to_string(firstBad + 1) + ")";
    return true;
}

// Walks a file with the game's reader and row test, one level at a time,
// grouping rows as the counter and the loader do. A level's warnings are
// those of the separators after it (the first level also takes those before
// it); only the current level is held, so a file of millions of tiny levels
// costs no more than the file itself.
class LevelWalker {
public:
    LevelWalker() = default;
    ~LevelWalker() { text_.Release(); }
    LevelWalker(const LevelWalker&) = delete;
    LevelWalker& operator=(const LevelWalker&) = delete;

    bool Open(const std::string& cameraPath) {
        text_.Release();
        text_ = {};
        if (!text_.ReadFile(cameraPath.c_str())) return false;
        Advance();
        return true;
    }

    // The next level, or false at the end of the file.
    bool Next(TextLevel* level) {
        level->rows.clear();
        level->lineWarnings.clear();
        if (!pending_) return false;
        if (first_) level->lineWarnings.swap(separators_);
        first_ = false;
        while (pending_ && row_) {
            level->rows.push_back({std::string_view(line_.start, line_.length), line_.lineNumber});
            AddNulWarning(&level->lineWarnings);
            Advance();
        }
        while (pending_ && !row_) {
            AddSeparator(&level->lineWarnings);
            Advance();
        }
        return true;
    }

    // Warnings of separators when the file holds no level at all.
    std::vector<std::string> Unattached() {
        std::vector<std::string> out;
        if (first_) out.swap(separators_);
        return out;
    }

private:
    // Reads up to the next row (or the end), keeping the separators' warnings
    // for when no level has been seen yet.
    void Advance() {
        for (;;) {
            pending_ = text_.NextLine(&line_) != 0;
            if (!pending_) return;
            row_ = IsLevelRowText(line_.start, line_.length) != 0;
            if (row_ || !first_) return;
            AddSeparator(&separators_);
        }
    }

    void AddSeparator(std::vector<std::string>* warnings) {
        std::string warning;
        if (LooksLikeBrokenRow(line_, &warning)) warnings->push_back(warning);
        AddNulWarning(warnings);
    }

    // The game reads a line as a C string: a NUL ends it early.
    void AddNulWarning(std::vector<std::string>* warnings) const {
        if (line_.bytes > line_.length)
            warnings->push_back("line " + std::to_string(line_.lineNumber) +
                                " ends at a NUL byte (column " + std::to_string(line_.length + 1) +
                                "): the rest of it is not read");
    }

    LevelText text_ = {};
    LevelLine line_;
    bool pending_ = false;  // line_ holds a line not yet handed out
    bool row_ = false;
    bool first_ = true;  // no level handed out yet
    std::vector<std::string> separators_;
};

// ---- one level

struct Place {
    int row;
    int column;
};

std::string Lines(uint32_t first, uint32_t last) {
    if (first == last) return "line " + std::to_string(first);
    return "lines " + std::to_string(first) + " to " + std::to_string(last);
}

std::string PlaceList(const std::vector<Place>& places, const TextLevel& level) {
    std::string out;
    for (size_t i = 0; i < places.size() && i < kMaxPlacesShown; ++i) {
        if (i > 0) out += ", ";
        out += "line " + std::to_string(level.rows[places[i].row].line) + " column " +
               std::to_string(places[i].column + 1);
    }
    if (places.size() > kMaxPlacesShown)
        out += " and " + std::to_string(places.size() - kMaxPlacesShown) + " more";
    return out;
}

std::string Counted(size_t n, const char* one, const char* many) {
    return n == 1 ? one : std::to_string(n) + " " + many;
}

// The cells the player can get to: the game's floor fill from the player's
// cell, through floor and goals. Boxes do not block it (the fill walks
// under them), so a box or goal outside it is walled off from the player
// for good, whatever is pushed.
struct Reach {
    int width = 0;
    std::vector<uint8_t> cells;  // 1 for a cell the player gets to, row by row

    bool Known() const { return !cells.empty(); }
    bool At(size_t row, size_t column) const {
        size_t i = row * static_cast<size_t>(width) + column;
        return column < static_cast<size_t>(width) && i < cells.size() && cells[i] != 0;
    }
};

Reach ReachedCells(CellMap* map, int playerColumn, int playerRow) {
    int width = map->cells.width;
    int height = map->cells.height;
    Reach result;
    result.width = width;
    std::vector<uint8_t>& reached = result.cells;
    reached.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    std::vector<int> stack;
    auto visit = [&](int x, int y, bool start) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        if (reached[i]) return;
        uint16_t code = map->ReadFromCell(x, y);
        if (!start && code != kCellFloor && code != kCellGoal) return;
        reached[i] = 1;
        stack.push_back(static_cast<int>(i));
    };
    visit(playerColumn, playerRow, true);
    while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        int x = i % width;
        int y = i / width;
        visit(x + 1, y, false);
        visit(x - 1, y, false);
        visit(x, y + 1, false);
        visit(x, y - 1, false);
    }
    return result;
}

// The loaded level as the search sees it: the game's walls, goals, box
// sprites and player sprite, in cells.
Board BoardOf(const Level& level) {
    CellMap* map = level.cellMap;
    const int cs = map->cellSize;
    Board board;
    board.width = map->cells.width;
    board.height = map->cells.height;
    size_t n = static_cast<size_t>(board.width) * static_cast<size_t>(board.height);
    board.wall.assign(n, 0);
    board.goal.assign(n, 0);
    for (int y = 0; y < board.height; ++y) {
        for (int x = 0; x < board.width; ++x) {
            uint16_t code = map->ReadFromCell(x, y);
            size_t i = static_cast<size_t>(y * board.width + x);
            board.wall[i] = code == kCellWall;
            board.goal[i] = code == kCellGoal;
        }
    }
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next) {
        int cell = (s->y / cs) * board.width + s->x / cs;
        if (s == level.player)
            board.player = cell;
        else
            board.boxes.push_back(cell);
    }
    std::sort(board.boxes.begin(), board.boxes.end());
    return board;
}

LevelSetDescription DescriptionOf(const std::string& loadName, int index) {
    LevelSetDescription description;
    std::memset(&description, 0, sizeof description);
    std::memcpy(description.fileName, loadName.c_str(), loadName.size());
    description.levelIndex = static_cast<uint8_t>(index);
    return description;
}

// Level index of the file loaded by the game, in preview mode so that a
// failure stays silent. Fills reached and board when it loads.
bool LoadWithGame(const std::string& loadName, int index, Reach* reached, Board* board) {
    LevelSetDescription description = DescriptionOf(loadName, index);
    Level level = {};
    if (!level.LoadLevel(&description, 1)) return false;
    const int cellSize = level.cellMap->cellSize;
    *reached = ReachedCells(level.cellMap, level.player->x / cellSize, level.player->y / cellSize);
    *board = BoardOf(level);
    delete level.cellMap;
    delete level.playfield;
    return true;
}

// Plays the solution on the game's own level with the game's own move
// rule; the game's level and move record are put back afterwards.
bool ReplayOnGame(const std::string& loadName, int index, const std::string& solution,
                  std::string* why) {
    Level saved = Quibrox::level;
    MoveArchive savedMoves = Quibrox::moveArchive;
    IdleRecord savedIdle = Quibrox::idle;
    Quibrox::level = {};
    Quibrox::moveArchive = {};
    LevelSetDescription description = DescriptionOf(loadName, index);
    Level& level = Quibrox::level;
    bool ok = level.LoadLevel(&description, 1) != 0;
    if (!ok) *why = "the game's loader refuses the level";
    if (ok && solution.empty()) {
        ok = false;
        *why = "the solution is empty";
    }
    level.solved = 0;
    for (size_t i = 0; ok && i < solution.size(); ++i) {
        const char* letters = "udlrUDLR";
        const char* at = std::strchr(letters, solution[i]);
        std::string where = "move " + std::to_string(i + 1) + " (\"" + solution[i] + "\")";
        if (solution[i] == '\0' || at == nullptr) {
            ok = false;
            *why = where + " is not a letter of u, d, l, r";
            break;
        }
        bool push = at - letters >= 4;
        if (level.solved) {
            ok = false;
            *why = "the level is solved before " + where;
            break;
        }
        int32_t before = Quibrox::moveArchive.nMoves;
        Quibrox::MovePlayer(static_cast<Direction>((at - letters) % 4));
        if (Quibrox::moveArchive.nMoves != before + 1) {
            ok = false;
            *why = where + " is blocked";
        } else if (((Quibrox::moveArchive.moves[before] & 0x80) != 0) != push) {
            ok = false;
            *why = where + (push ? " pushes no box" : " pushes a box");
        }
    }
    if (ok && !level.solved) {
        ok = false;
        *why = "the level is not solved after the last move";
    }
    delete level.cellMap;
    delete level.playfield;
    std::free(Quibrox::moveArchive.moves);
    Quibrox::level = saved;
    Quibrox::moveArchive = savedMoves;
    Quibrox::idle = savedIdle;
    return ok;
}

// A level the list cannot name is never loaded by the game; its map is
// built here from the loader's cell codes and filled by the game's fill.
Reach FillBeyondList(const TextLevel& text, int width, Place player) {
    CellMap* map = new CellMap(width, static_cast<int>(text.rows.size()), 8, 8);
    map->cells.Fill(static_cast<uint16_t>(kCellOutside));
    for (size_t k = 0; k < text.rows.size(); ++k) {
        std::string_view row = text.rows[k].text;
        for (size_t l = 0; l < row.size(); ++l)
            map->WriteToCell(static_cast<int>(l), static_cast<int>(k),
                             static_cast<uint16_t>(Level::AsciiToCellIndex(row[l])));
    }
    Level level = {};
    level.cellMap = map;
    level.FloodFillFloor(player.column, player.row);
    Reach reached = ReachedCells(map, player.column, player.row);
    delete map;
    return reached;
}

void CheckSize(const TextLevel& text, LevelReport* report) {
    if (report->height > kMaxLevelSize)
        report->errors.push_back(std::to_string(report->height) +
                                 " rows: the game loads levels of at most 255 rows");
    if (report->width <= kMaxLevelSize) return;
    std::string longRows;
    size_t shown = 0;
    size_t more = 0;
    for (const TextRow& row : text.rows) {
        if (row.text.size() <= kMaxLevelSize) continue;
        if (shown == kMaxPlacesShown) {
            ++more;
            continue;
        }
        if (shown++ > 0) longRows += ", ";
        longRows +=
            "line " + std::to_string(row.line) + " (" + std::to_string(row.text.size()) + ")";
    }
    if (more > 0) longRows += " and " + std::to_string(more) + " more";
    report->errors.push_back("rows longer than 255 characters, the most the game loads: " +
                             longRows);
}

// Blank lines vanish when the game cuts lines, so rows on both sides of
// them form one level.
void CheckBlankGaps(const TextLevel& text, LevelReport* report) {
    size_t runStart = 0;
    for (size_t k = 1; k < text.rows.size(); ++k) {
        if (text.rows[k].line == text.rows[k - 1].line + 1) continue;
        size_t runEnd = k;
        while (runEnd + 1 < text.rows.size() &&
               text.rows[runEnd + 1].line == text.rows[runEnd].line + 1)
            ++runEnd;
        report->warnings.push_back(
            "rows at " + Lines(text.rows[runStart].line, text.rows[k - 1].line) + " and " +
            Lines(text.rows[k].line, text.rows[runEnd].line) +
            " read as one level: only blank lines stand between them (" +
            Lines(text.rows[k - 1].line + 1, text.rows[k].line - 1) +
            "); a comment or title line between two levels keeps them apart");
        runStart = k;
    }
}

std::vector<Place> PlacesOf(const std::vector<int>& cells, int width) {
    std::vector<Place> places;
    for (int c : cells) places.push_back({c / width, c % width});
    return places;
}

// What the search says, after the game's rules replayed its solution.
void ApplySearch(const SolveResult& found, const DeferredSearch::Replay& replay,
                 LevelReport* report) {
    SolveReport& solve = report->solve;
    solve.attempted = true;
    solve.verdict = found.verdict;
    solve.seconds = found.seconds;
    solve.states = found.states;
    if (found.verdict == Verdict::kUnsolvable) {
        report->errors.push_back("the level can never be solved: " + found.why);
        return;
    }
    if (found.verdict == Verdict::kUnknown) {
        report->warnings.push_back("not solved within the limits: " + found.why);
        return;
    }
    std::string why;
    if (!replay(found.solution, &why)) {
        // Only a fault in the search gets here; the level's verdict stays open.
        solve.verdict = Verdict::kUnknown;
        report->errors.push_back("the checker's solution fails under the game's rules (" + why +
                                 "): a fault in the checker");
        return;
    }
    solve.solution = found.solution;
    solve.moves = found.moves;
    solve.pushes = found.pushes;
    solve.optimal = found.optimal;
}

// The search now, or, with deferSearch, handed out with the level: its
// replay then brings back this file's card folder, which it keeps.
void SolveLevel(const Board& board, const std::shared_ptr<ScratchFolder>& folder,
                const std::string& loadName, int index, const CheckOptions& options,
                LevelReport* report) {
    if (options.deferSearch) {
        auto deferred = std::make_shared<DeferredSearch>();
        deferred->board = board;
        deferred->replay = [folder, loadName, index](const std::string& solution,
                                                     std::string* why) {
            CardSwitch card(folder->Root());
            return ReplayOnGame(loadName, index, solution, why);
        };
        report->solve.attempted = true;
        report->deferred = std::move(deferred);
        return;
    }
    ApplySearch(
        Solve(board, options.search),
        [&](const std::string& solution, std::string* why) {
            return ReplayOnGame(loadName, index, solution, why);
        },
        report);
}

LevelReport CheckLevel(const TextLevel& text, int index,
                       const std::shared_ptr<ScratchFolder>& folder, const std::string& loadName,
                       const CheckOptions& options) {
    LevelReport report;
    report.number = index + 1;
    report.height = static_cast<int>(text.rows.size());
    report.firstLine = text.rows.front().line;
    report.lastLine = text.rows.back().line;
    std::vector<Place> players;
    for (size_t k = 0; k < text.rows.size(); ++k) {
        std::string_view row = text.rows[k].text;
        if (static_cast<int>(row.size()) > report.width)
            report.width = static_cast<int>(row.size());
        for (size_t l = 0; l < row.size(); ++l) {
            char c = row[l];
            if (c == '$' || c == '*') ++report.boxes;
            if (c == '.' || c == '*' || c == '+') ++report.goals;
            if (c == '*') ++report.boxesOnGoals;
            if (c == '@' || c == '+') players.push_back({static_cast<int>(k), static_cast<int>(l)});
        }
    }

    if (players.empty())
        report.errors.push_back("no player: mark the start with \"@\" (or \"+\" on a goal)");
    CheckSize(text, &report);
    if (report.boxes < report.goals)
        report.errors.push_back("fewer boxes (" + std::to_string(report.boxes) + ") than goals (" +
                                std::to_string(report.goals) + "): the level can never be solved");
    if (players.size() > 1) {
        std::vector<Place> others(players.begin() + 1, players.end());
        report.warnings.push_back(std::to_string(players.size()) +
                                  " player marks: the game starts at the first (" +
                                  PlaceList({players.front()}, text) + "); the others (" +
                                  PlaceList(others, text) + ") are plain floor or goal");
    }
    CheckBlankGaps(text, &report);

    bool fits = report.width >= 1 && report.width <= kMaxLevelSize && report.height >= 1 &&
                report.height <= kMaxLevelSize;
    if (report.boxes == 0 && report.goals == 0)
        report.errors.push_back(
            "no boxes and no goals: the game tests for a solved level only after a push, so "
            "this level can never be solved");
    else if (report.goals == 0)
        report.warnings.push_back("no goals: the game counts this level solved at the first push");

    Reach reached;
    Board board;
    if (index < kListedLevelsPerFile) {
        report.loads = LoadWithGame(loadName, index, &reached, &board);
        if (!report.loads && fits && !players.empty())
            report.errors.push_back("the game's loader refuses this level");
    } else {
        report.warnings.push_back(
            "the list offers only the first 256 levels of a file: this one is never offered");
        if (fits && !players.empty()) reached = FillBeyondList(text, report.width, players.front());
    }

    if (reached.Known()) {
        std::vector<Place> goals;
        std::vector<Place> boxes;
        std::vector<Place> filled;
        for (size_t k = 0; k < text.rows.size(); ++k) {
            std::string_view row = text.rows[k].text;
            for (size_t l = 0; l < row.size(); ++l) {
                if (reached.At(k, l)) continue;
                Place p = {static_cast<int>(k), static_cast<int>(l)};
                if (row[l] == '.') goals.push_back(p);
                if (row[l] == '$') boxes.push_back(p);
                if (row[l] == '*') filled.push_back(p);
            }
        }
        if (!goals.empty())
            report.errors.push_back(Counted(goals.size(), "a goal", "goals") +
                                    " the player can never reach: " + PlaceList(goals, text));
        if (!boxes.empty())
            report.errors.push_back(Counted(boxes.size(), "a box", "boxes") +
                                    " the player can never reach: " + PlaceList(boxes, text));
        if (!filled.empty())
            report.warnings.push_back(Counted(filled.size(), "a box", "boxes") +
                                      " on a goal the player can never reach (it stays solved): " +
                                      PlaceList(filled, text));
    }
    if (report.loads && report.boxes >= report.goals && report.goals > 0) {
        StartAnalysis start = AnalyseStart(board);
        // With no box to spare a dead box is the whole story.
        bool spare = report.boxes > report.goals;
        if (!start.deadBoxes.empty())
            report.warnings.push_back(Counted(start.deadBoxes.size(), "a box", "boxes") +
                                      " off the goals where no push can ever bring it to a goal" +
                                      (spare ? "" : " (so the level can never be solved)") + ": " +
                                      PlaceList(PlacesOf(start.deadBoxes, board.width), text));
        if (start.deadlocked && (spare || start.deadBoxes.empty()))
            report.warnings.push_back("deadlocked from the start: " + start.why);
    }
    report.warnings.insert(report.warnings.end(), text.lineWarnings.begin(),
                           text.lineWarnings.end());
    if (options.solve && report.loads) {
        if (report.boxes == 0 && report.goals == 0) {
            // Said above; no search needed.
            report.solve.attempted = true;
            report.solve.verdict = Verdict::kUnsolvable;
        } else {
            SolveLevel(board, folder, loadName, index, options, &report);
        }
    }
    return report;
}

bool Stopped(const CheckOptions& options) {
    return options.stop != nullptr && options.stop->load(std::memory_order_relaxed) != 0;
}

// ---- the list

struct Listing {
    std::vector<std::string> displayNames;  // by level index; empty: not listed
    size_t count = 0;
};

// What the game's catalogue lists from the scratch card, which holds no
// other level file, with records as the archive.
Listing ListWithArchive(const std::vector<LevelArchiveRecord>& records) {
    InstallArchive(records);
    Quibrox::CreateLevelList();
    Listing listing;
    listing.displayNames.resize(kListedLevelsPerFile);
    for (uint16_t i = 0; i < levelListCount; ++i) {
        const LevelSetDescription& entry = levelList[i];
        std::string& name = listing.displayNames[entry.levelIndex];
        name.assign(entry.displayName, strnlen(entry.displayName, sizeof entry.displayName));
        ++listing.count;
    }
    return listing;
}

bool HasLevelExtension(const std::string& name) {
    return name.find(".qbl") != std::string::npos || name.find(".QBL") != std::string::npos;
}

bool EndsWithLevelExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    return tail == ".qbl" || tail == ".QBL";
}

// The game opens a card file through a link only when the link stays on the
// card. The card is taken to be the folder above "system" when the file
// lies in one, else the file's own folder.
bool LinkLeavesCard(const std::string& hostPath, std::string* message) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(hostPath, ec))) return false;
    fs::path folder = fs::absolute(hostPath, ec).parent_path();
    if (folder.filename() == "system") folder = folder.parent_path();
    fs::path card = fs::canonical(folder, ec);
    if (ec) return false;
    fs::path target = fs::canonical(hostPath, ec);
    if (ec) return false;
    std::string cardText = card.string();
    std::string targetText = target.string();
    if (targetText.compare(0, cardText.size(), cardText) == 0 &&
        (cardText == "/" || targetText.size() == cardText.size() ||
         targetText[cardText.size()] == '/'))
        return false;
    *message = "a link that leads off the card (to " + targetText + "): the game does not open it";
    return true;
}

void ExplainUnlisted(FileReport* out) {
    const char* skip = ": the list skips this file";
    size_t before = out->warnings.size();
    if (out->name.size() > kMaxCardName)
        out->warnings.push_back("the name is longer than 12 characters" + std::string(skip));
    if (!HasLevelExtension(out->name))
        out->warnings.push_back(
            "the name holds neither \".qbl\" nor \".QBL\" (letter case counts)" +
            std::string(skip));
    if (out->warnings.size() == before && out->errors.empty())
        out->warnings.push_back(std::string("the list does not show this file"));
}

}  // namespace

bool LoadArchive(const std::string& hostPath, Archive* archive, std::string* message) {
    archive->given = true;
    archive->records.clear();
    std::error_code ec;
    message->clear();
    // The game starts with no archive and reads a missing one as empty.
    if (!fs::exists(fs::symlink_status(hostPath, ec))) {
        *message = "no archive " + hostPath + " yet: read as empty, as the game does";
        return true;
    }
    if (!fs::is_regular_file(hostPath, ec)) {
        *message = "cannot read the archive " + hostPath;
        return false;
    }
    ScratchCard card;
    // The game's loader reads it from the card; anything past a few million
    // records is beyond any real archive.
    if (!card.Ok() || !CopyCapped(hostPath, card.Path("qbxlevel.dat"), 64u * 1024 * 1024)) {
        *message = "cannot read the archive " + hostPath;
        return false;
    }
    GameStateGuard guard;
    Quibrox::LoadLevelArchive();
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i)
        archive->records.push_back(Quibrox::levelArchive[i]);
    return true;
}

FileReport CheckFile(const std::string& hostPath, const Archive* archive) {
    return CheckFile(hostPath, archive, CheckOptions(), nullptr);
}

FileReport CheckFile(const std::string& hostPath, const Archive* archive,
                     const CheckOptions& options, const ReportSink* sink) {
    FileReport report;
    report.file = hostPath;
    report.name = fs::path(hostPath).filename().string();
    auto finish = [&]() {
        if (sink != nullptr && sink->file) sink->file(report);
        return report;
    };
    std::error_code ec;
    fs::file_status status = fs::status(hostPath, ec);
    if (ec || !fs::exists(status)) {
        report.errors.push_back(fs::is_symlink(fs::symlink_status(hostPath, ec))
                                    ? "cannot be read: a link to nothing"
                                    : "cannot be read: no such file");
        return finish();
    }
    if (fs::is_directory(status) || report.name.empty()) {
        report.errors.push_back("cannot be read: it is a folder");
        return finish();
    }
    // The list passes over anything else, and a pipe or device could block
    // or never end.
    if (!fs::is_regular_file(status)) {
        report.errors.push_back("not a regular file: the list skips it");
        return finish();
    }
    std::string leaves;
    if (LinkLeavesCard(hostPath, &leaves)) {
        report.errors.push_back(leaves);
        return finish();
    }

    ScratchCard card;
    if (!card.Ok() || !CopyCapped(hostPath, card.Path(report.name),
                                  static_cast<uint64_t>(kMaxLevelFileSize) + 1)) {
        report.errors.push_back("cannot be read");
        return finish();
    }
    std::string loadName = report.name;
    if (report.name.size() > kMaxCardName) {
        loadName = kLoadAlias;
        fs::copy_file(card.Path(report.name), card.Path(loadName), ec);
        if (ec) {
            report.errors.push_back("cannot be read");
            return finish();
        }
    }

    GameStateGuard guard;
    // First the count, so that the file's own lines can come before its
    // levels; then the levels one by one.
    size_t nLevels = 0;
    bool read = false;
    {
        LevelWalker walker;
        read = walker.Open(CameraPath(loadName));
        TextLevel level;
        while (read && walker.Next(&level) && !Stopped(options)) ++nLevels;
        report.warnings = walker.Unattached();
    }
    report.nLevels = nLevels;
    int gameCount = Quibrox::CountNumberOfLevelsIn(loadName.c_str());
    if (!read) {
        std::error_code sizeError;
        uintmax_t size = fs::file_size(card.Path(loadName), sizeError);
        if (!sizeError && size > static_cast<uintmax_t>(kMaxLevelFileSize))
            report.errors.push_back("the game cannot read this file: it reads files of at most " +
                                    std::to_string(kMaxLevelFileSize) + " bytes");
        else
            report.errors.push_back("the game cannot read this file");
    } else if (nLevels == 0) {
        report.errors.push_back("holds no level");
    }
    if (static_cast<int>(nLevels) != gameCount)
        report.errors.push_back("the checker counts " + std::to_string(nLevels) +
                                " levels where the game counts " + std::to_string(gameCount));

    Listing listing = ListWithArchive(EverythingSolved());
    report.listed = listing.count > 0;
    if (!report.listed) ExplainUnlisted(&report);
    if (report.listed && !EndsWithLevelExtension(report.name))
        report.warnings.push_back(
            "the name does not end in \".qbl\" or \".QBL\", yet the list shows it as a level "
            "file of its own (an editor's backup copy?)");

    Listing offered;
    if (archive != nullptr && report.listed) offered = ListWithArchive(archive->records);
    if (archive != nullptr) InstallArchive(archive->records);
    if (sink != nullptr && sink->file) sink->file(report);

    LevelWalker walker;
    if (read) walker.Open(CameraPath(loadName));
    TextLevel text;
    for (size_t i = 0; read && !Stopped(options) && walker.Next(&text); ++i) {
        int index = static_cast<int>(i);
        LevelReport level = CheckLevel(text, index, card.Folder(), loadName, options);
        if (report.listed && index < kListedLevelsPerFile) {
            level.displayName = listing.displayNames[i];
            if (archive != nullptr) level.offered = !offered.displayNames[i].empty();
        }
        if (archive != nullptr && index < kListedLevelsPerFile &&
            report.name.size() <= kMaxCardName) {
            LevelSetDescription description = DescriptionOf(report.name, index);
            level.solved = Quibrox::CheckIfLevelCompleted(&description) != 0;
        }
        if (sink != nullptr && sink->level)
            sink->level(level);
        else
            report.levels.push_back(std::move(level));
    }
    return report;
}

bool ReplaySolution(const std::string& hostPath, int index, const std::string& solution,
                    std::string* why) {
    std::string name = fs::path(hostPath).filename().string();
    std::string loadName = name.size() <= kMaxCardName && !name.empty() ? name : kLoadAlias;
    ScratchCard card;
    if (index < 0 || index >= kListedLevelsPerFile || !card.Ok() ||
        !CopyCapped(hostPath, card.Path(loadName), static_cast<uint64_t>(kMaxLevelFileSize) + 1)) {
        *why = "the level cannot be loaded";
        return false;
    }
    return ReplayOnGame(loadName, index, solution, why);
}

void FinishSearch(const SolveResult& found, LevelReport* report) {
    std::shared_ptr<DeferredSearch> deferred = std::move(report->deferred);
    if (deferred != nullptr) ApplySearch(found, deferred->replay, report);
}

bool HasErrors(const FileReport& report) {
    if (!report.errors.empty()) return true;
    for (const LevelReport& level : report.levels)
        if (!level.errors.empty()) return true;
    return false;
}

}  // namespace levelcheck
