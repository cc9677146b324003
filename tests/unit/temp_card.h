// A fresh card folder for one test: "/B/" maps to a new temporary folder
// with an empty "system" folder, removed again with everything in it.
#ifndef QBX_TESTS_UNIT_TEMP_CARD_H
#define QBX_TESTS_UNIT_TEMP_CARD_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/HostApi.h"

// Points the host layer's card directory at a newly made temporary folder for as long as the
// object lives, then puts the former directory back. The helpers resolve plain names inside that
// folder's system directory, so a test can plant and inspect files around the host code it runs.
// When mkdtemp fails, root_ stays empty, which Ok() reports.
class TempCard {
public:
    TempCard() : previous_(host::CardDir()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qbxcard-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy of the
        // pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) root_ = buffer.data();
        std::filesystem::create_directories(System());
        host::SetCardDir(root_.string());
    }
    ~TempCard() {
        host::ClearFileFaults();
        host::SetCardDir(previous_);
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    // A copy's destructor would delete the folder while the original still uses it.
    TempCard(const TempCard&) = delete;
    TempCard& operator=(const TempCard&) = delete;

    bool Ok() const { return !root_.empty() && std::filesystem::is_directory(System()); }
    // The host folder that stands for "/B/system/".
    std::filesystem::path System() const { return root_ / "system"; }
    std::filesystem::path Path(const std::string& name) const { return System() / name; }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void WriteText(const std::string& name, const std::string& text) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out << text;
    }
    // A file that cannot be opened reads as empty; Exists() tells the two apart.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

private:
    std::string previous_;
    std::filesystem::path root_;
};

#endif
