// Folders of a test's own, removed with everything in them: a scratch
// folder, and a card (a folder with "system" in it, which stands for the
// camera's "/B/"), empty or with the bundled bitmaps and level files.
#ifndef QBX_TESTS_SUPPORT_TEMP_CARD_H
#define QBX_TESTS_SUPPORT_TEMP_CARD_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace support {

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string,
// just like an empty file, so a test that must tell the two apart needs TempCard::Exists.
inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The folder must exist already, since ofstream creates files but
// not folders.
inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The bundled card's "system" folder in the source tree.
inline std::filesystem::path BundledSystem() {
    return std::filesystem::path(QBX_SOURCE_DIR) / "card" / "system";
}

class TempDir {
public:
    explicit TempDir(const char* stem = "qbxtest") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        // mkdtemp writes the unique name over the six X's in place, so it needs a writable buffer
        // ending in NUL. On failure root_ stays empty, which the destructor and TempCard check
        // for.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) root_ = buffer.data();
    }
    ~TempDir() {
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // the destructor, which would end the process.
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    // A copy's destructor would remove the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Root() const { return root_; }
    std::string Path(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

class TempCard {
public:
    enum Contents { kEmpty, kBitmaps, kBitmapsAndLevels };

    explicit TempCard(Contents contents = kEmpty) : dir_("qbxcard") {
        std::error_code ec;
        // The constructor only returns early here, so a test has to ask Ok() before using the
        // card. An empty root must be caught first: System() would then be the relative path
        // "system" in the current folder.
        if (dir_.Root().empty() || !std::filesystem::create_directories(System(), ec)) return;
        if (contents == kEmpty) return;
        for (const auto& entry : std::filesystem::directory_iterator(BundledSystem())) {
            const std::string ext = entry.path().extension().string();
            // The comparison is case-sensitive: "x.bmp" is copied, "x.BMP" is not.
            if (ext == ".bmp" || (contents == kBitmapsAndLevels && ext == ".qbl"))
                std::filesystem::copy_file(entry.path(), System() / entry.path().filename());
        }
    }

    bool Ok() const { return !dir_.Root().empty() && std::filesystem::is_directory(System()); }
    const std::filesystem::path& Root() const { return dir_.Root(); }
    std::filesystem::path System() const { return dir_.Root() / "system"; }
    std::filesystem::path Path(const std::string& name) const { return System() / name; }

    void Write(const std::string& name, const std::string& bytes) const {
        WriteText(Path(name), bytes);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Read(const std::string& name) const { return ReadText(Path(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    // Copies the whole card (the folder holding "system") into dest, which
    // must not exist yet.
    void CopyTo(const std::filesystem::path& dest) const {
        // Without the recursive option the files inside "system" would be left out.
        std::filesystem::copy(Root(), dest, std::filesystem::copy_options::recursive);
    }

private:
    TempDir dir_;
};

}  // namespace support

#endif
