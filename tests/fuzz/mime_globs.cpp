// The shared MIME database's "globs2" file as the content-type lookup reads it: any bytes in the
// place of the user's file, looked up for the three extensions the actions ask for. A type found
// is one line of the file, never the text beyond it.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shortcuts/content_type.h"

namespace {

/// One MIME folder per process, removed when the process ends.
class ScratchMimeFolder final {
  public:
    ScratchMimeFolder() {
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        folder_ = (error ? std::filesystem::path("/tmp") : folder) /
                  ("ketro-fuzz-mime-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_, error);
    }
    ~ScratchMimeFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchMimeFolder(const ScratchMimeFolder&) = delete;
    ScratchMimeFolder& operator=(const ScratchMimeFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return folder_; }

  private:
    std::filesystem::path folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchMimeFolder folder;
    {
        std::ofstream out(folder.path() / "globs2", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            return 0;
        }
    }
    const std::vector<std::filesystem::path> folders{folder.path()};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string_view extension : {"webp", "avif", "jxl"}) {
        const std::string type = ketro::mimeTypeForExtension(extension, folders);
        if (type.find('\n') != std::string::npos ||
            (!type.empty() && text.find(type) == std::string_view::npos)) {
            std::abort();
        }
    }
    return 0;
}
